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

namespace notesweep {

// Which marker words a block opener takes.
enum class OpenerWords : std::uint8_t {
  Every,
  // TODO and FIXME only: "/* XXX" is no marker of a plain run, so not of its two types.
  TodoFixme,
};

// One file type. The lists are blank-separated.
struct FileTypeRow {
  std::string_view name;      // the --type value
  std::string_view language;  // SARIF's sourceLanguage: lower case, symbols spelled out
  std::string_view globs;     // "*.EXT" (the name's extension) or a whole file name
  std::string_view leaders;   // line comments
  std::string_view openers;   // block comments
  OpenerWords opener_words = OpenerWords::Every;
};

// A file that several rows claim goes to the first of those chosen. No row's leader or
// opener ends with another of the row's: "<#" would find each "# TODO" a second time.
inline constexpr FileTypeRow kFileTypes[] = {
    {"rust", "rust", "*.rs", "//", "/*", OpenerWords::TodoFixme},
    {"markdown", "markdown", "*.md", "//", "/*", OpenerWords::TodoFixme},
    {"c", "c", "*.c *.h", "//", "/*"},
    {"cpp", "cplusplus", "*.cpp *.cc *.cxx *.c++ *.hpp *.hh *.hxx *.h++ *.inl *.ipp *.tpp *.h",
     "//", "/*"},
    {"python", "python", "*.py *.pyi *.pyw *.pyx SConstruct SConscript", "#", ""},
    {"shell", "shell",
     "*.sh *.bash *.zsh *.ksh *.fish .bashrc .bash_profile .profile .zshrc .zprofile", "#", ""},
    {"toml", "toml", "*.toml", "#", ""},
    {"yaml", "yaml", "*.yaml *.yml", "#", ""},
    {"sql", "sql", "*.sql", "--", "/*"},
    {"lua", "lua", "*.lua", "--", "--[["},
    {"haskell", "haskell", "*.hs *.lhs", "--", "{-"},
    {"html", "html", "*.html *.htm *.xhtml", "", "<!--"},
    {"xml", "xml", "*.xml *.xsd *.xsl *.xslt *.svg *.plist *.xaml", "", "<!--"},
    {"css", "css", "*.css", "", "/*"},
    {"scss", "scss", "*.scss *.less", "//", "/*"},
    {"js", "javascript", "*.js *.mjs *.cjs *.jsx", "//", "/*"},
    {"ts", "typescript", "*.ts *.mts *.cts *.tsx", "//", "/*"},
    {"go", "go", "*.go", "//", "/*"},
    {"java", "java", "*.java", "//", "/*"},
    {"kotlin", "kotlin", "*.kt *.kts", "//", "/*"},
    {"swift", "swift", "*.swift", "//", "/*"},
    {"csharp", "csharp", "*.cs *.csx", "//", "/*"},
    {"ruby", "ruby", "*.rb *.rake *.gemspec *.ru Rakefile Gemfile", "#", ""},
    {"perl", "perl", "*.pl *.pm *.t", "#", ""},
    {"php", "php", "*.php *.phtml", "// #", "/*"},
    {"r", "r", "*.r *.R", "#", ""},
    {"julia", "julia", "*.jl", "#", "#="},
    {"elixir", "elixir", "*.ex *.exs", "#", ""},
    {"erlang", "erlang", "*.erl *.hrl", "%", ""},
    {"clojure", "clojure", "*.clj *.cljs *.cljc *.edn", ";", ""},
    {"lisp", "lisp", "*.lisp *.lsp *.cl *.el", ";", "#|"},
    {"scheme", "scheme", "*.scm *.ss *.rkt", ";", "#|"},
    {"ocaml", "ocaml", "*.ml *.mli", "", "(*"},
    {"fsharp", "fsharp", "*.fs *.fsi *.fsx", "//", "(*"},
    {"tex", "latex", "*.tex *.sty *.cls *.ltx", "%", ""},
    {"matlab", "matlab", "*.m", "%", "%{"},
    {"asm", "assembly", "*.asm *.s *.S", "; # //", "/*"},
    {"vim", "vimscript", "*.vim .vimrc _vimrc .gvimrc", "\"", ""},
    {"cmake", "cmake", "*.cmake CMakeLists.txt", "#", "#[["},
    {"make", "makefile", "Makefile makefile GNUmakefile *.mk *.mak", "#", ""},
    {"dockerfile", "dockerfile", "Dockerfile Containerfile *.dockerfile", "#", ""},
    {"nix", "nix", "*.nix", "#", "/*"},
    {"zig", "zig", "*.zig", "//", ""},
    {"dart", "dart", "*.dart", "//", "/*"},
    {"scala", "scala", "*.scala *.sc *.sbt", "//", "/*"},
    {"proto", "protobuf", "*.proto", "//", "/*"},
    {"terraform", "terraform", "*.tf *.tfvars *.hcl", "# //", "/*"},
    {"powershell", "powershell", "*.ps1 *.psm1 *.psd1", "#", ""},
    {"batch", "batch", "*.bat *.cmd", "REM rem ::", ""},
    {"vb", "visualbasic", "*.vb *.vbs *.bas", "' REM", ""},
    {"groovy", "groovy", "*.groovy *.gradle Jenkinsfile", "//", "/*"},
    {"ini", "ini", "*.ini *.cfg *.conf *.properties", "; #", ""},
    {"graphql", "graphql", "*.graphql *.gql", "#", ""},
    {"d", "d", "*.d", "//", "/* /+"},
    {"nim", "nim", "*.nim *.nims *.nimble", "#", "#["},
    {"fortran", "fortran", "*.f90 *.f95 *.f03 *.f08 *.F90", "!", ""},
    {"ada", "ada", "*.adb *.ads", "--", ""},
    {"pascal", "pascal", "*.pas *.pp *.dpr *.lpr", "//", "{ (*"},
    {"verilog", "verilog", "*.v *.vh *.sv *.svh", "//", "/*"},
    {"vhdl", "vhdl", "*.vhd *.vhdl", "--", ""},
    {"elm", "elm", "*.elm", "--", "{-"},
    {"solidity", "solidity", "*.sol", "//", "/*"},
    {"vue", "vue", "*.vue *.svelte", "//", "/* <!--"},
    {"awk", "awk", "*.awk", "#", ""},
    {"tcl", "tcl", "*.tcl", "#", ""},
    {"starlark", "starlark", "*.bzl *.star *.bazel BUILD WORKSPACE", "#", ""},
    {"meson", "meson", "meson.build meson_options.txt meson.options", "#", ""},
    {"thrift", "thrift", "*.thrift", "// #", "/*"},
    {"jsonnet", "jsonnet", "*.jsonnet *.libsonnet", "// #", "/*"},
    {"glsl", "glsl", "*.glsl *.vert *.frag *.geom *.comp *.tesc *.tese", "//", "/*"},
    {"cuda", "cuda", "*.cu *.cuh", "//", "/*"},
    {"llvm", "llvm", "*.ll", ";", ""},
    {"coffeescript", "coffeescript", "*.coffee", "#", ""},
    {"ninja", "ninja", "*.ninja", "#", ""},
    {"just", "just", "justfile Justfile .justfile *.just", "#", ""},
    {"asciidoc", "asciidoc", "*.adoc *.asciidoc", "//", ""},
    {"typst", "typst", "*.typ", "//", "/*"},
    {"gleam", "gleam", "*.gleam", "//", ""},
    {"m4", "m4", "*.m4 configure.ac", "# dnl", ""},
    {"lean", "lean", "*.lean", "--", "/-"},
};

inline constexpr std::size_t kFileTypeCount = std::size(kFileTypes);
static_assert(kFileTypeCount < kNoFileType, "a row index must fit a record's file type");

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
  return glob == name;
}

// Whether a row claims a file name.
constexpr bool claims(const FileTypeRow& row, std::string_view name) {
  bool found = false;
  for_each_word(row.globs,
                [&](std::string_view glob) { found = found || glob_claims(glob, name); });
  return found;
}

namespace detail {

constexpr bool is_valid_glob(std::string_view glob) {
  if (glob.starts_with("*.")) {
    const std::string_view extension = glob.substr(2);
    return !extension.empty() && !extension.contains('.') && !extension.contains('*') &&
           !extension.contains('/');
  }
  return !glob.contains('*') && !glob.contains('/');
}

// Every glob well formed, no name twice, and no comment text of a row ending with another.
constexpr bool is_valid_table() {
  for (std::size_t i = 0; i < kFileTypeCount; ++i) {
    const FileTypeRow& row = kFileTypes[i];
    if (row.name == kAllTypes || row.globs.empty()) return false;
    if (row.leaders.empty() && row.openers.empty()) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kFileTypes[j].name == row.name) return false;
    }
    bool valid = true;
    for_each_word(row.globs, [&](std::string_view glob) { valid = valid && is_valid_glob(glob); });
    auto each_syntax = [&](auto f) {
      for_each_word(row.leaders, f);
      for_each_word(row.openers, f);
    };
    each_syntax([&](std::string_view a) {
      each_syntax([&](std::string_view b) { valid = valid && (a == b || !a.ends_with(b)); });
    });
    if (!valid) return false;
  }
  return true;
}

}  // namespace detail

static_assert(detail::is_valid_table());

// The row named `name`, if any.
std::optional<std::uint8_t> file_type_named(std::string_view name);

// The first row of the whole table that claims a file name.
std::optional<std::uint8_t> file_type_of(std::string_view name);

// Every row's name, then "all", separated by ", ": what an unknown --type is told.
std::string file_type_names();

// What --type-list prints: a line a row with its name, globs and comment syntax.
std::string file_type_list();

// The markers of a row's syntax: each leader, then each opener, with the five words in their
// order, then with each of `extra_words` that is not one of them. For rust and markdown this
// is default_marker_table(extra_words).
MarkerTable marker_table_for(std::uint8_t row, std::span<const std::string> extra_words = {});

}  // namespace notesweep
