// The typed run's lexer: each syntax family's markers that must be found and the near
// misses that must not, as (line, column, type, content).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "scan/comment_lexer.hpp"
#include "scan/file_types.hpp"
#include "scan/type_selection.hpp"

namespace {

using notesweep::TodoInfo;

// The part of a record that the tests compare. The strings are copies, so a value stays usable
// after the records and the text are gone.
struct Found {
  std::uint64_t line;
  // Counted in bytes from 1, and it points at the first letter of the marker word, not at the
  // comment sign.
  std::uint32_t column;
  std::string type;
  std::string content;
  // Equality lets whole vectors be compared, and the stream operator makes GoogleTest print a
  // readable record when they differ.
  friend bool operator==(const Found&, const Found&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << f.line << ":" << f.column << " " << f.type << " '" << f.content << "'";
  }
};

// Lexes `text` as a file of the given type and returns its markers in the order they were
// recorded. The other tests of the lexer go through here, except the one for columns, which needs
// the byte and character columns together.
std::vector<Found> lexed(std::string_view type, std::string_view text, bool ignore_case = false,
                         const std::vector<std::string>& words = {}) {
  // `type` must be a known name or alias, because the optional is read without a check.
  const std::uint8_t row = *notesweep::file_type_named(type);
  const notesweep::MarkerWords marker_words(words, ignore_case);
  notesweep::Records records;
  // "f" only fills in as the path, which the comparison leaves out.
  notesweep::scan_comments(text, "f", *notesweep::kFileTypes[row].syntax, row, marker_words,
                           records);
  std::vector<Found> out;
  for (const TodoInfo& r : records)
    out.push_back({r.line_number, r.column, std::string(r.todo_type), std::string(r.content)});
  return out;
}

struct Case {
  std::string_view type;
  std::string text;
  // All markers expected, in order. Anything found beyond them fails the case, which is how the
  // near misses in `text` are checked.
  std::vector<Found> found;
};

// Each text mixes real comments with strings, heredocs or raw strings that only look like them. If
// the lexer misjudged where one of those ends, it would report a marker from inside it or lose the
// one after it.
TEST(CommentLexer, EachFamilyFindsMarkersInCommentsOnly) {
  const Case cases[] = {
      {"c",
       "/* TODO tidy */ x = 1;\n/*\n * FIXME: middle\n * not a TODO\n */\n"
       "int a; // TODO(#12): size\nconst char* s = \"// TODO in string\";\n"
       "char c = '\"'; // BUG: after char\n//TODO glued\n// @HACK at\n"
       "// TODOS no\n// BUGFIX no\n// XXX_ no\n/** TODO doc */\nx = \"a\\\" // TODO\";\n",
       {{1, 4, "TODO", "tidy"},
        {3, 4, "FIXME", ": middle"},
        {6, 11, "TODO", "(#12): size"},
        {8, 18, "BUG", ": after char"},
        {9, 3, "TODO", "glued"},
        {10, 5, "HACK", "at"},
        {14, 5, "TODO", "doc"}}},
      {"cpp", "auto s = R\"x(// TODO raw)x\"; // FIXME real\n", {{1, 33, "FIXME", "real"}}},
      {"rust",
       "fn f<'a>(x: &'a str) -> char { 'x' } // TODO ok\n"
       "/* a /* b */ TODO inside */ // FIXME after\nlet s = r#\"// TODO raw\"#;\n"
       "/// XXX doc\n//! HACK inner\nlet c = '\\''; // BUG q\n",
       {{1, 41, "TODO", "ok"},
        {2, 32, "FIXME", "after"},
        {4, 5, "XXX", "doc"},
        {5, 5, "HACK", "inner"},
        {6, 18, "BUG", "q"}}},
      {"python",
       "def f():\n    \"\"\"TODO: doc\n    FIXME second\n    \"\"\"\n    x = \"# TODO no\"\n"
       "    y = '''# XXX string'''\n    #  HACK spaced\n",
       {{2, 8, "TODO", ": doc"}, {3, 5, "FIXME", "second"}, {7, 8, "HACK", "spaced"}}},
      {"shell",
       "cat <<EOF\n# TODO heredoc\nEOF\necho $# # TODO real\necho \"${#x}\" '# FIXME no' # BUG b\n"
       "cat <<-'END' # HACK opener line\n\t# XXX body\n\tEND\n",
       {{4, 11, "TODO", "real"}, {5, 29, "BUG", "b"}, {6, 16, "HACK", "opener line"}}},
      {"ruby",
       "x = <<~TXT\n  # TODO text\nTXT\n=begin\nFIXME doc\n=end\n# BUG\n",
       {{5, 1, "FIXME", "doc"}, {7, 3, "BUG", ""}}},
      {"perl", "print <<\"EOT\";\n# TODO no\nEOT\n# FIXME yes\n", {{4, 3, "FIXME", "yes"}}},
      {"php", "<?php $s = <<<EOT\n// TODO no\nEOT;\n# FIXME yes\n", {{4, 3, "FIXME", "yes"}}},
      {"lua",
       "--[==[\n TODO long\n]==]\nlocal s = [[ -- TODO string ]]\n-- FIXME line\n",
       {{2, 2, "TODO", "long"}, {5, 4, "FIXME", "line"}}},
      {"haskell",
       "{- {- TODO a -} -}\nf x' = x' -- FIXME prime\n",
       {{1, 7, "TODO", "a"}, {2, 14, "FIXME", "prime"}}},
      {"markdown",
       "<!-- TODO x -->\n// TODO not markdown\n<!--\nFIXME y\n-->\n",
       {{1, 6, "TODO", "x"}, {4, 1, "FIXME", "y"}}},
      {"go", "s := `// TODO raw`\n// FIXME yes\n", {{2, 4, "FIXME", "yes"}}},
      {"js",
       "const r = /'\"/; // TODO after regex\nconst t = `${a ? ` //x` : ``}`; // FIXME b\n"
       "x = a / b; y = c / d; // XXX division\n",
       {{1, 20, "TODO", "after regex"}, {2, 36, "FIXME", "b"}, {3, 26, "XXX", "division"}}},
      {"ruby", "x = \"#{f(\"a\")} # TODO no\"\n# FIXME yes\n", {{2, 3, "FIXME", "yes"}}},
      {"csharp", "var s = @\"a \"\" // TODO\";\n// FIXME yes\n", {{2, 4, "FIXME", "yes"}}},
      {"swift",
       "let s = #\"// TODO \"x\" \"#\n/* /* */ */ // FIXME yes\n",
       {{2, 16, "FIXME", "yes"}}},
      {"sql", "SELECT '-- TODO' -- FIXME yes\n", {{1, 21, "FIXME", "yes"}}},
      {"ocaml",
       "(* (* TODO nested *) *)\nlet a' = 'a' (* FIXME c *)\n",
       {{1, 7, "TODO", "nested"}, {2, 17, "FIXME", "c"}}},
      {"lisp", ";;; TODO a\n(x #\\\" ; FIXME b\n", {{1, 5, "TODO", "a"}, {2, 10, "FIXME", "b"}}},
      {"handlebars", "{{!-- TODO a --}}\n", {{1, 7, "TODO", "a"}}},
      {"vue",
       "<!-- TODO a -->\n<script>\n// FIXME b\n</script>\n",
       {{1, 6, "TODO", "a"}, {3, 4, "FIXME", "b"}}},
      {"batch",
       "REM TODO path\n:: XXX label\nREMTODO\n",
       {{1, 5, "TODO", "path"}, {2, 4, "XXX", "label"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lexed(c.type, c.text), c.found) << c.type << ": " << c.text;
  }
}

TEST(CommentLexer, IgnoreCaseRecordsTheWordInCapitalsAndExtraWordsFollowTheRule) {
  EXPECT_EQ(lexed("python", "# todo: a\n# Fixme b\n# todos c\n", true),
            (std::vector<Found>{{1, 3, "TODO", ": a"}, {2, 3, "FIXME", "b"}}));
  EXPECT_EQ(lexed("python", "# todo: a\n", false), std::vector<Found>{});
  // An added word obeys the same rules as the built-in ones: "NOTES" is another word, and "NOTE"
  // inside a string is no comment.
  EXPECT_EQ(lexed("c", "// NOTE a\n// NOTES b\nx = \"// NOTE\";\n", false, {"NOTE"}),
            (std::vector<Found>{{1, 4, "NOTE", "a"}}));
}

TEST(CommentLexer, ColumnsCountBytesAndCodePoints) {
  const std::uint8_t row = *notesweep::file_type_named("c");
  const notesweep::MarkerWords words({}, false);
  notesweep::Records records;
  notesweep::scan_comments("s = \"é\"; // TODO x\n", "f", *notesweep::kFileTypes[row].syntax, row,
                           words, records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].column, 14u);
  EXPECT_EQ(records[0].char_column, 13u);
}

TEST(CommentLexer, UnterminatedFormsEndAtTheFileAndNothingIsReadPastIt) {
  // Every opener is tried with every type, including those where it means nothing. The results are
  // ignored, as the loop only asks that each call returns. A read past the end would show as a
  // crash or under a memory checker.
  for (std::string_view text : {"/* TODO", "\"", "'", "R\"x(", "r#\"", "<<EOF", "--[[", "'\\",
                                "/*/", "{-", "\"\"\"", "=begin", "<<<"}) {
    for (std::string_view type : {"c", "cpp", "rust", "shell", "lua", "haskell", "python", "ruby",
                                  "php", "perl", "swift", "csharp"}) {
      (void)lexed(type, std::string(text) + " TODO");
    }
  }
  // A comment that is never closed still yields its marker, with content up to the end of the
  // file.
  EXPECT_EQ(lexed("c", "/* TODO open"), (std::vector<Found>{{1, 4, "TODO", "open"}}));
}

TEST(FileTypes, HeuristicsAndInterpreterLinesChooseTheType) {
  // Selects every type by its row number. The numbers are kept in one byte, so the table can't
  // grow past 256 rows without changing this.
  std::vector<std::uint8_t> all(notesweep::kFileTypeCount);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  const notesweep::TypeSelection selection(all);
  // `type` is empty where the text must lead to no type at all.
  struct Case {
    std::string_view name;
    std::string_view text;
    std::optional<std::string_view> type;
  };
  // The same name appears with different texts, so only the text can decide: x.h becomes c, cpp or
  // objc. For "run" the interpreter line decides, past "env", its -S option and a version, so
  // python3.11 is python. The last script starts with /bin/sh but restarts itself with wish, which
  // makes it tcl.
  const Case cases[] = {
      {"x.h", "#include <stdio.h>\nint f(void);\n", "c"},
      {"x.h", "#pragma once\nnamespace a {\nclass B;\n}\n", "cpp"},
      {"x.h", "#import <Foundation/Foundation.h>\n@interface A\n@end\n", "objc"},
      {"x.m", "@implementation A\n@end\n", "objc"},
      {"x.m", "function y = f(x)\n% comment\n", "matlab"},
      {"x.pp", "class nginx {\n  package { 'nginx': ensure => installed }\n}\n", "puppet"},
      {"x.pp", "unit Foo;\ninterface\n", "pascal"},
      {"x.cl", "__kernel void k() {}\n", "opencl"},
      {"x.cl", "(defun f (x) x)\n", "lisp"},
      {"x.v", "module m(input a);\nendmodule\n", "verilog"},
      {"x.v", "Theorem t : True.\nProof. auto. Qed.\n", "coq"},
      {"x.inc", "<?php echo 1;\n", "php"},
      {"run", "#!/usr/bin/env python3\n", "python"},
      {"run", "#!/usr/bin/env -S python3.11 -u\n", "python"},
      {"run", "#!/bin/sh\n", "shell"},
      {"run", "#!/usr/bin/perl -w\n", "perl"},
      {"run", "#!/bin/sh\n# the next line restarts with wish \\\nexec wish \"$0\" -- \"$@\"\n",
       "tcl"},
      {"run", "no shebang\n", std::nullopt},
  };
  // Two steps: row_of picks a row from the name alone, which must succeed even for "run", and
  // resolve then settles the type from the text or finds none.
  for (const Case& c : cases) {
    const std::optional<std::uint8_t> by = selection.row_of(c.name);
    ASSERT_TRUE(by.has_value()) << c.name;
    const std::optional<std::uint8_t> want =
        c.type ? notesweep::file_type_named(*c.type) : std::nullopt;
    EXPECT_EQ(selection.resolve(*by, c.name, c.text), want) << c.name << ": " << c.text;
  }
}

TEST(FileTypes, CompoundTemplateAndDotfileNamesAreClaimed) {
  // Here the name alone decides. Makefile.am is make but Makefile.PL is perl, and "config.h.in" is
  // taken for what lies under the template ending. Words inside a name, as in latest_release.py,
  // don't draw it away from its extension.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"config.h.in", "c"},     {"Makefile.in", "make"},
      {"Makefile.am", "make"},  {"Dockerfile.prod", "dockerfile"},
      {".bazelrc", "bazelrc"},  {".envrc", "shell"},
      {".editorconfig", "ini"}, {".gitignore", "gitignore"},
      {".zshrc", "shell"},      {"Vagrantfile", "ruby"},
      {"Podfile", "ruby"},      {"Gemfile", "ruby"},
      {"a.erb", "erb"},         {"a.ejs", "ejs"},
      {"a.hbs", "handlebars"},  {"a.twig", "twig"},
      {"a.njk", "nunjucks"},    {"a.pug", "pug"},
      {"a.haml", "haml"},       {"a.mdx", "mdx"},
      {"a.astro", "astro"},     {"a.svelte", "svelte"},
      {"a.sass", "sass"},       {"a.styl", "stylus"},
      {"a.jsonc", "jsonc"},     {"a.perl", "perl"},
      {"Makefile.PL", "perl"},  {"a.PL", "perl"},
      {"a.mm", "objcpp"},       {"a.po", "gettext"},
      {"test_x.py", "python"},  {"latest_release.py", "python"},
  };
  for (const auto& [name, type] : cases) {
    EXPECT_EQ(notesweep::file_type_of(name), notesweep::file_type_named(type)) << name;
  }
  // A lower bound, so new types can be added without touching the test.
  EXPECT_GE(notesweep::kFileTypeCount, 150u);
  // Each name and alias names one row.
  std::set<std::string_view> names = {notesweep::kAllTypes};
  for (const notesweep::FileTypeRow& row : notesweep::kFileTypes) {
    // insert reports false for a word already in the set, so a name shared by two rows, or by a
    // row and an alias, fails and is printed.
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    notesweep::for_each_word(row.aliases, [&](std::string_view alias) {
      EXPECT_TRUE(names.insert(alias).second) << alias;
    });
  }
  // Short forms that a user is likely to type must each lead to a row.
  for (std::string_view alias : {"py", "sh", "js", "ts", "rs", "md", "cs", "rb", "kt"}) {
    EXPECT_TRUE(notesweep::file_type_named(alias).has_value()) << alias;
  }
}

}  // namespace
