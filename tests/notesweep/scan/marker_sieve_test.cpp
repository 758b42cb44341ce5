#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/resolver.hpp"
#include "test_records.hpp"

namespace {

using notesweep::TodoInfo;

notesweep::Records scan(std::string_view text) {
  notesweep::Records out;
  notesweep::scan_text(text, "f.rs", out);
  return out;
}

TodoInfo rec(std::uint64_t line, std::string_view content, std::string_view type) {
  return testing_support::test_todo("f.rs", line, content, type);
}

TEST(ScanText, FindsEveryMarkerAsTheLineRulesSay) {
  struct Case {
    std::string text;
    std::vector<TodoInfo> records;
  };
  const Case cases[] = {
      {"", {}},
      {"fn main() {}\n", {}},
      {"let x = 1; // TODO later\n", {rec(1, "later", "TODO")}},
      {"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\n    // FIXME: handle overflow   \n",
       {rec(12, ": handle overflow", "FIXME")}},
      // Table order, whatever the order on the line; the later marker stays in the content.
      {"// FIXME a // TODO b\n", {rec(1, "b", "TODO"), rec(1, "a // TODO b", "FIXME")}},
      {"/* TODO: x */", {rec(1, ": x */", "TODO")}},
      {"// TODO", {rec(1, "", "TODO")}},
      {"/// TODO doc\n", {rec(1, "doc", "TODO")}},
      {"//TODO x\n// todo x\n//! TODO x\n/* XXX no\n", {}},
      {"// TODOS remain\n", {rec(1, "S remain", "TODO")}},
      // A marker twice on a line gives one record, for its first occurrence.
      {"// BUG one // BUG two\n", {rec(1, "one // BUG two", "BUG")}},
      {"// XXX x\r\n\r\n// HACK y\r\n", {rec(1, "x", "XXX"), rec(3, "y", "HACK")}},
      {"a\n// TODO last", {rec(2, "last", "TODO")}},
      {"x / y\n/ / TODO\n// TODO\u3000wide\u3000\n", {rec(3, "wide", "TODO")}},
      {"a\rb // TODO c\rd\n", {rec(1, "c\rd", "TODO")}},
      {"/* FIXME */ and // XXX z // HACK\n",
       {rec(1, "z // HACK", "XXX"), rec(1, "", "HACK"),
        rec(1, "*/ and // XXX z // HACK", "FIXME")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan(c.text).list(), c.records) << testing::PrintToString(c.text);
  }
}

TEST(ScanText, AllSevenMarkersOnOneLineComeInTableOrder) {
  auto records = scan("// BUG // HACK // XXX // FIXME // TODO /* FIXME /* TODO\n");
  std::vector<std::string> types;
  for (const auto& r : records) types.emplace_back(r.todo_type);
  EXPECT_EQ(types,
            (std::vector<std::string>{"TODO", "FIXME", "XXX", "HACK", "BUG", "TODO", "FIXME"}));
}

TEST(ScanText, FindsAMarkerAtEveryOffsetOfABlockAmongNearMisses) {
  // The sieve looks at 64 bytes at a time and reads four bytes past each position: a marker
  // is found wherever it falls in a block or across two, and shapes that differ from one
  // in a single byte yield nothing.
  const std::string near_misses = "/ TODO //TODO // Todo // tODO /*FIXME //  BUG ";
  for (std::size_t at = 0; at < 200; ++at) {
    std::string line;
    while (line.size() < at) line += near_misses;
    line.resize(at);
    for (std::string_view marker : {"// TODO", "/* FIXME", "// BUG"}) {
      const std::string text = "x\n" + line + std::string(marker) + " z\n" + near_misses;
      const notesweep::Records records = scan(text);
      ASSERT_EQ(records.size(), 1u) << at << " " << marker;
      EXPECT_EQ(records[0].line_number, 2u);
      EXPECT_EQ(records[0].content, "z");
    }
  }
}

TEST(ScanText, CountsLinesAcrossLongStretchesWithoutMarkers) {
  // More than 255 blocks of line feeds between markers: the counting lanes must be reset.
  for (std::size_t size : {std::size_t{5000}, std::size_t{10000}}) {
    for (std::string_view line : {std::string_view("\n"), std::string_view("let x = 1;\r\n")}) {
      std::string text = "// TODO first\n";
      std::uint64_t lines = 1;
      while (text.size() < size) {
        text += line;
        ++lines;
      }
      text += "  // BUG second\n";
      text += std::string(size, 'x') + "\n/* FIXME third";
      EXPECT_EQ(scan(text).list(),
                (std::vector<TodoInfo>{rec(1, "first", "TODO"), rec(lines + 1, "second", "BUG"),
                                       rec(lines + 3, "third", "FIXME")}))
          << size;
    }
  }
}

TEST(ScanText, TakesTheLabelInParenthesesRightAfterTheMarkerAsItsReference) {
  struct Case {
    std::string line;
    std::string reference;  // empty: none
    std::string content;    // the content keeps the label either way
  };
  const Case cases[] = {
      {"// TODO(#123): wire it", "#123", "(#123): wire it"},
      {"// FIXME(alice): races", "alice", "(alice): races"},
      {"// BUG(PROJ-42)", "PROJ-42", "(PROJ-42)"},
      {"// TODO(https://example.com/a/1?x=y#z) later", "https://example.com/a/1?x=y#z",
       "(https://example.com/a/1?x=y#z) later"},
      {"/* TODO(#7) */", "#7", "(#7) */"},
      {"x; // HACK(ü中)", "ü中", "(ü中)"},
      // Near misses: a blank before it, no closing parenthesis, nothing inside, blanks or
      // parentheses inside, letters between the word and it.
      {"// TODO (#1)", "", "(#1)"},
      {"// TODO(", "", "("},
      {"// TODO()", "", "()"},
      {"// TODO(a b)", "", "(a b)"},
      {"// TODO(a\tb)", "", "(a\tb)"},
      {"// TODO((x))", "", "((x))"},
      {"// TODO(a(b)", "", "(a(b)"},
      {"// TODOS(x)", "", "S(x)"},
  };
  const notesweep::MarkerTable table = notesweep::default_marker_table();
  for (const Case& c : cases) {
    // The sieve and the scan by a table agree.
    notesweep::Records by_table;
    notesweep::scan_text(c.line + "\n", "f.rs", table, by_table);
    const notesweep::Records by_sieve = scan(c.line + "\n");
    for (const notesweep::Records* records :
         {&by_sieve, &static_cast<const notesweep::Records&>(by_table)}) {
      ASSERT_EQ(records->size(), 1u) << c.line;
      EXPECT_EQ((*records)[0].reference, c.reference) << c.line;
      EXPECT_EQ((*records)[0].content, c.content) << c.line;
    }
  }
}

TEST(ScanText, FindsTheWordsOfATableWithTheSevenInItsOrder) {
  const std::vector<std::string> words = {"NOTE", "SAFETY", "TODO"};
  const notesweep::MarkerTable table = notesweep::default_marker_table(words);
  notesweep::Records out;
  notesweep::scan_text("// SAFETY(bob): aligned // TODO x\n/* NOTE y */\n//NOTE no\n// NOTES yes\n",
                       "f.rs", table, out);
  std::vector<TodoInfo> expected = {rec(1, "x", "TODO"),
                                    rec(1, "(bob): aligned // TODO x", "SAFETY"),
                                    rec(2, "y */", "NOTE"), rec(4, "S yes", "NOTE")};
  expected[1].reference = "bob";
  EXPECT_EQ(out.list(), expected);
}

}  // namespace
