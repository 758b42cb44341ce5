// The polyglot tree: the workspace-shaped tree with most of its Rust sources turned into
// sources of the other file types, each with its type's comment syntax, and the reference
// of what a walk with every type reads and finds there.

#include "corpus_polyglot.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.hpp"
#include "scan/comment_lexer.hpp"
#include "scan/file_types.hpp"
#include "scan/type_selection.hpp"

namespace bench {

namespace {

std::string_view first_word(std::string_view list) { return list.substr(0, list.find(' ')); }

// The extensions a type claims with "*.EXT".
std::vector<std::string_view> extensions_of(const notesweep::FileTypeRow& row) {
  std::vector<std::string_view> out;
  notesweep::for_each_word(row.globs, [&](std::string_view glob) {
    if (glob.starts_with("*.")) out.push_back(glob.substr(2));
  });
  return out;
}

}  // namespace

std::string polyglot_source(Rng& rng, std::size_t bytes, unsigned density_percent,
                            std::uint8_t type) {
  const std::string rust = rust_source(rng, bytes, density_percent);
  const notesweep::Syntax& syntax = *notesweep::kFileTypes[type].syntax;
  const std::string leaders = notesweep::line_leaders(syntax);
  std::string_view opener, closer;
  for (const notesweep::BlockComment& b : syntax.blocks) {
    if (!b.open.empty() && !b.line_start && opener.empty()) {
      opener = b.open;
      closer = b.close;
    }
  }
  const std::string_view leader = first_word(leaders);
  const std::string_view line = leader.empty() ? opener : leader;
  // Without block comments, a block becomes a line comment that ends with its line.
  const std::string_view block = opener.empty() ? leader : opener;
  const std::string_view close = opener.empty() ? "" : closer;
  // Every "//" becomes the type's line comment and every "/*" "*/" its block comment, so
  // that markers, near misses and plain comments keep their places and rates.
  std::string out;
  out.reserve(rust.size() + rust.size() / 16);
  for (std::size_t i = 0; i < rust.size(); ++i) {
    if (rust[i] == '/' && i + 1 < rust.size() && (rust[i + 1] == '/' || rust[i + 1] == '*')) {
      out.append(rust[i + 1] == '/' ? line : block);
      ++i;
    } else if (rust[i] == '*' && i + 1 < rust.size() && rust[i + 1] == '/') {
      out.append(close);
      ++i;
    } else {
      out.push_back(rust[i]);
    }
  }
  return out;
}

std::uint8_t polyglot_type(Rng& rng) {
  // A quarter stays Rust; the rest is spread over the types with an extension to give.
  if (rng.chance(1, 4)) return notesweep::kRustType;
  std::vector<std::uint8_t> rows;
  for (std::size_t i = 0; i < notesweep::kFileTypeCount; ++i) {
    if (i != notesweep::kRustType && i != notesweep::kMarkdownType &&
        !extensions_of(notesweep::kFileTypes[i]).empty()) {
      rows.push_back(static_cast<std::uint8_t>(i));
    }
  }
  return rows[rng.below(rows.size())];
}

std::string polyglot_name(Rng& rng, std::string_view rust_rel, std::uint8_t type) {
  const std::vector<std::string_view> extensions = extensions_of(notesweep::kFileTypes[type]);
  const std::string_view extension = extensions[rng.below(extensions.size())];
  return std::string(rust_rel.substr(0, rust_rel.size() - 3)) + "." + std::string(extension);
}

namespace {

const notesweep::TypeSelection& every_type() {
  static const std::vector<std::uint8_t> rows = [] {
    std::vector<std::uint8_t> all(notesweep::kFileTypeCount);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
    return all;
  }();
  static const notesweep::TypeSelection all(rows);
  return all;
}

}  // namespace

std::optional<std::uint8_t> type_claiming(std::string_view name) {
  return every_type().row_of(name);
}

void count_type_markers(std::string_view text, std::string_view name, std::uint8_t type,
                        std::uint64_t& records) {
  // The typed run's own lexer: the tree checks the walk, the threads and the report.
  const notesweep::TypeSelection& all = every_type();
  static const notesweep::MarkerWords words({}, false);
  const std::optional<std::uint8_t> row = all.resolve(type, name, text);
  if (!row) return;
  notesweep::Records found;
  notesweep::scan_comments(text, "f", *notesweep::kFileTypes[*row].syntax, *row, words, found);
  records += found.size();
}

}  // namespace bench
