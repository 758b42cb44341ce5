#pragma once

// The file types that --type chooses: which names each claims and the comment syntax its
// markers are written in. Pure data and lookups, free of the file layer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "scan/marker_sieve.hpp"
#include "scan/syntax.hpp"

namespace notesweep {

// One file type. The lists are blank-separated.
struct FileTypeRow {
  std::string_view name;      // the --type value
  std::string_view language;  // SARIF's sourceLanguage: lower case, symbols spelled out
  // "*.EXT" (the name's extension), "NAME.*" (NAME and any extension) or a whole file name
  std::string_view globs;
  const Syntax* syntax;                // how its files write comments and strings
  std::string_view aliases = {};       // more --type values: the names rg gives
  std::string_view interpreters = {};  // the programs of a #! line that make a file this type
};

}  // namespace notesweep

#include "scan/file_type_table.hpp"

namespace notesweep {

inline constexpr std::size_t kFileTypeCount = std::size(kFileTypes);
// Above the rows: a file whose type its first lines tell.
inline constexpr std::uint8_t kByInterpreter = 0xFE;  // a name without extension: its #! line
inline constexpr std::uint8_t kByContent = 0xF0;      // + the index of an ambiguous extension
// A file named on the command line without a type's name: its #! line, else Rust.
inline constexpr std::uint8_t kNamedByInterpreter = 0xFD;
static_assert(kFileTypeCount < kByContent, "a row index must fit a record's file type");

// The rows of a plain run's two kinds of file.
inline constexpr std::uint8_t kRustType = 0;
inline constexpr std::uint8_t kMarkdownType = 1;

// What --type takes for every row.
inline constexpr std::string_view kAllTypes = "all";

// Calls `f` with each blank-separated word of `list`.
template <typename F>
constexpr void for_each_word(std::string_view list, F f) {
  while (!list.empty()) {
    const std::size_t blank = list.find(' ');
    const std::string_view word = list.substr(0, blank);
    if (!word.empty()) f(word);
    if (blank == std::string_view::npos) break;
    list.remove_prefix(blank + 1);
  }
}

// A name's extension: what follows its last dot, where that dot is not its first byte.
constexpr std::optional<std::string_view> extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Whether a glob of the table claims the file name `name` (no directory part).
constexpr bool glob_claims(std::string_view glob, std::string_view name) {
  if (glob.starts_with("*.")) return extension_of(name) == glob.substr(2);
  if (glob.ends_with(".*")) {
    const std::string_view stem = glob.substr(0, glob.size() - 1);
    return name.size() > stem.size() && name.starts_with(stem);
  }
  return glob == name;
}

// Whether a row claims a file name.
constexpr bool claims(const FileTypeRow& row, std::string_view name) {
  bool found = false;
  for_each_word(row.globs,
                [&](std::string_view glob) { found = found || glob_claims(glob, name); });
  return found;
}

// A syntax's line leaders and block openers, each once, blank-separated as the table of
// --type-list shows them.
std::string line_leaders(const Syntax& syntax);
std::string block_openers(const Syntax& syntax);

namespace detail {

constexpr bool is_valid_glob(std::string_view glob) {
  std::string_view rest = glob;
  if (glob.starts_with("*.")) {
    rest = glob.substr(2);
    if (rest.empty() || rest.contains('.')) return false;
  } else if (glob.ends_with(".*")) {
    rest = glob.substr(0, glob.size() - 2);
    if (rest.empty()) return false;
  }
  return !rest.contains('*') && !rest.contains('/');
}

constexpr bool has_comments(const Syntax& syntax) {
  for (std::size_t i = 0; i < syntax.line.size(); ++i) {
    if (!syntax.line[i].empty()) return true;
  }
  for (std::size_t i = 0; i < syntax.blocks.size(); ++i) {
    if (!syntax.blocks[i].open.empty() && !syntax.blocks[i].close.empty()) return true;
  }
  return false;
}

// Every glob well formed and every syntax with a comment. (That no name or alias is given
// twice is a test's: a compiler's constant evaluation would take too many steps for it.)
constexpr bool is_valid_table() {
  for (std::size_t i = 0; i < kFileTypeCount; ++i) {
    const FileTypeRow& row = kFileTypes[i];
    if (row.name == kAllTypes || row.globs.empty()) return false;
    if (!has_comments(*row.syntax)) return false;
    bool valid = true;
    for_each_word(row.globs, [&](std::string_view glob) { valid = valid && is_valid_glob(glob); });
    if (!valid) return false;
  }
  return true;
}

}  // namespace detail

static_assert(detail::is_valid_table());

// The row named `name` or with `name` among its aliases, if any.
std::optional<std::uint8_t> file_type_named(std::string_view name);

// The first row of the whole table that claims a file name; a name ending in ".in" (a
// template of configure) is what its base name is.
std::optional<std::uint8_t> file_type_of(std::string_view name);

// The row whose interpreter a text's #! line names, of the whole table.
std::optional<std::uint8_t> file_type_by_interpreter(std::string_view text);

// Every row's name, then "all", separated by ", ": what an unknown --type is told.
std::string file_type_names();

// What --type-list prints: a line a row with its name, globs and comment syntax, the
// columns separated by a tab, which no comment syntax holds.
std::string file_type_list();

// The markers of a row's syntax by the plain line rule: each leader, then each opener, with
// the five words in their order, then with each of `extra_words` that is not one of them. For
// rust and markdown this is default_marker_table(extra_words).
MarkerTable marker_table_for(std::uint8_t row, std::span<const std::string> extra_words = {});

// The program a #! line names: its last path component, after "env" and env's options;
// empty where the text opens with no #! line.
std::string_view interpreter_of(std::string_view text);

}  // namespace notesweep
