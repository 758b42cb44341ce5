// The file types: the names each claims, the markers of each syntax, and the sieve that finds
// them.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "scan/file_types.hpp"
#include "scan/type_selection.hpp"
#include "test_records.hpp"

namespace {

using notesweep::TodoInfo;

// Gives the table row of a named type. The optional is dereferenced unchecked, so the name must be
// one that file_type_named knows; "all" and "Rust", for instance, have no row.
std::uint8_t row(std::string_view name) { return *notesweep::file_type_named(name); }

// What a type's table finds in a text, as (line, type, content).
struct Found {
  // Counted from 1, as in the records.
  std::uint64_t line;
  std::string type;
  std::string content;
  // Compares all three fields in order, which lets whole vectors of findings be compared with
  // EXPECT_EQ.
  friend bool operator==(const Found&, const Found&) = default;
  // Lets gtest print a finding readably when a comparison fails.
  friend std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << f.line << " " << f.type << " '" << f.content << "'";
  }
};

// Builds the table of one type with the extra words, scans the text by it and flattens the
// records. The type comes from the table, not from the path "f". Type and content are copied into
// strings because the records are local and end with the call.
std::vector<Found> found_in(std::string_view type, std::string_view text,
                            const std::vector<std::string>& words = {}) {
  const notesweep::MarkerTable table = notesweep::marker_table_for(row(type), words);
  notesweep::Records records;
  notesweep::scan_text(text, "f", table, records);
  std::vector<Found> out;
  for (const TodoInfo& r : records) {
    EXPECT_EQ(r.file_type, row(type));
    out.push_back({r.line_number, std::string(r.todo_type), std::string(r.content)});
  }
  return out;
}

TEST(FileTypes, RustAndMarkdownTablesAreThePlainRunsWithTheExtraWords) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{}, std::vector<std::string>{"NOTE", "TODO", "SAFETY"}}) {
    const notesweep::MarkerTable plain = notesweep::default_marker_table(words);
    for (std::string_view type : {"rust", "markdown"}) {
      const notesweep::MarkerTable table = notesweep::marker_table_for(row(type), words);
      EXPECT_EQ(table.file_type, row(type));
      // Stops the test on a mismatch, so that the loop below cannot index past the shorter table.
      ASSERT_EQ(table.markers.size(), plain.markers.size()) << type;
      for (std::size_t i = 0; i < plain.markers.size(); ++i) {
        EXPECT_EQ(table.markers[i].text, plain.markers[i].text);
        EXPECT_EQ(table.markers[i].type, plain.markers[i].type);
      }
    }
  }
}

TEST(FileTypes, ExtraWordsFollowTheFiveInEverySyntaxOnce) {
  EXPECT_EQ(
      found_in("sql", "-- NOTE a\n/* SAFETY b */\n-- TODO c\n", {"NOTE", "SAFETY", "NOTE", "BUG"}),
      (std::vector<Found>{{1, "NOTE", "a"}, {2, "SAFETY", "b */"}, {3, "TODO", "c"}}));
  const notesweep::MarkerTable table =
      notesweep::marker_table_for(row("sql"), std::vector<std::string>{"NOTE", "NOTE"});
  std::vector<std::string> texts;
  for (const auto& m : table.markers) texts.push_back(m.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"-- TODO", "-- FIXME", "-- XXX", "-- HACK", "-- BUG",
                                             "/* TODO", "/* FIXME", "/* XXX", "/* HACK", "/* BUG",
                                             "-- NOTE", "/* NOTE"}));
}

TEST(FileTypes, ANameGoesToTheFirstChosenTypeThatClaimsIt) {
  std::vector<std::uint8_t> all;
  // Row order, which is then the order of preference when no types are chosen.
  for (std::size_t i = 0; i < notesweep::kFileTypeCount; ++i)
    all.push_back(static_cast<std::uint8_t>(i));
  struct Case {
    std::vector<std::string_view> chosen;  // empty: every type
    std::string_view name;
    // No value means that no chosen type claims the name.
    std::optional<std::string_view> type;
  };
  const Case cases[] = {
      {{}, "lib.rs", "rust"},
      {{}, "a.tar.rs", "rust"},
      {{}, "README.md", "markdown"},
      {{"c", "rust"}, "x.h", "c"},
      {{"cpp"}, "x.h", "cpp"},
      {{}, "Makefile", "make"},
      {{}, "rules.mk", "make"},
      {{}, "CMakeLists.txt", "cmake"},
      {{}, "notes.txt", std::nullopt},
      {{}, "Dockerfile", "dockerfile"},
      {{}, "x.R", "r"},
      {{}, "x.r", "r"},
      {{}, "lib.RS", std::nullopt},  // names are compared as they are
      {{}, ".md", std::nullopt},     // a leading dot is no extension
      {{}, ".bashrc", "shell"},
      {{}, "meson.build", "meson"},
      {{}, "BUILD", "starlark"},
      {{}, "Cargo.lock", "toml"},
      {{"python"}, "lib.rs", std::nullopt},
      {{"python"}, "x.py", "python"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> rows;
    for (std::string_view name : c.chosen) rows.push_back(row(name));
    const notesweep::TypeSelection selection(c.chosen.empty() ? all : rows);
    const std::optional<std::uint8_t> want =
        c.type ? std::optional<std::uint8_t>(row(*c.type)) : std::nullopt;
    EXPECT_EQ(selection.row_of(c.name), want) << c.name;
    // file_type_of takes no selection, so its answer is comparable only where every type is
    // chosen.
    if (c.chosen.empty()) {
      EXPECT_EQ(notesweep::file_type_of(c.name), want) << c.name;
    }
  }
  // "all" ends the list of names but is no type with a row, and type names are matched by case.
  EXPECT_EQ(notesweep::file_type_named("all"), std::nullopt);
  EXPECT_EQ(notesweep::file_type_named("Rust"), std::nullopt);
  EXPECT_TRUE(notesweep::file_type_names().ends_with(", all"));
}

// The line rule itself, for any table: each marker's first occurrence in the trimmed line.
std::vector<TodoInfo> by_the_rule(std::string_view text, const notesweep::MarkerTable& table) {
  std::vector<TodoInfo> out;
  std::uint64_t number = 0;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // Without a line feed the rest is taken whole; npos + 1 would wrap to 0, remove nothing and
    // loop forever.
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    // A carriage return is dropped here only as half of a CRLF; a last line without a line feed
    // keeps its own.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    ++number;
    const std::string_view trimmed = common::trim(line);
    for (const auto& marker : table.markers) {
      const std::size_t at = trimmed.find(marker.text);
      if (at == std::string_view::npos) continue;
      // Kept untrimmed for marker_reference, since a label counts only right after the marker:
      // "(#1)" is a reference, " (#1)" is none.
      const std::string_view after = trimmed.substr(at + marker.text.size());
      out.push_back(testing_support::test_todo("f", number, common::trim(after), marker.type, {},
                                               notesweep::marker_reference(after),
                                               table.file_type));
    }
  }
  return out;
}

TEST(MarkerSieve, AnyTableFindsWhatTheLineRuleFinds) {
  // Comment texts of one to four bytes, words with and without capitals, texts without a
  // blank or opening with one, and more groups than the sieve takes: whatever the table, the
  // scan is the rule. Texts are drawn from the same bytes, so markers and near misses abound.
  static constexpr std::string_view kSyntaxes[] = {"//", "#", "--", ";", "<!--", "{-",  "REM",
                                                   "'",  "",  "/*", "%", "(*",   "--[["};
  static constexpr std::string_view kWords[] = {"TODO", "FIXME", "NOTE", "x", "Ab", "TODOS", "B"};
  static constexpr std::string_view kPieces[] = {
      "//",  "#",    "-",  " ",  "T",    "O",      "D", "TODO", "NOTE", "x",
      "\n",  "\r\n", "\r", "\t", "<!--", "{",      ";", "R",    "E",    "M",
      "REM", "'",    "*",  "(",  "Ab",   "\u3000", "B", "%",    "[["};
  // A fixed seed repeats the same rounds on each run, so the round number in a failure is enough
  // to find it again.
  std::mt19937 random(20261221);
  // A number from 0 to n - 1; n must not be 0.
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 400; ++round) {
    notesweep::MarkerTable table;
    table.file_type = static_cast<std::uint8_t>(below(3));
    // One to six markers, never none, as the text below draws from them. The same marker may come
    // twice and then gives a record for each entry.
    for (std::size_t n = 1 + below(6); n > 0; --n) {
      std::string text(kSyntaxes[below(std::size(kSyntaxes))]);
      if (below(8) != 0) text.push_back(' ');
      text.append(kWords[below(std::size(kWords))]);
      table.markers.push_back({text, std::string(kWords[below(std::size(kWords))])});
    }
    std::string text;
    for (std::size_t n = below(700); n > 0; --n) {
      // About one piece in twelve is a whole marker of this table; the others meet by chance into
      // markers or near misses.
      text.append(below(12) == 0 ? table.markers[below(table.markers.size())].text
                                 : std::string(kPieces[below(std::size(kPieces))]));
    }
    notesweep::Records records;
    notesweep::scan_text(text, "f", table, records);
    const std::vector<TodoInfo> want = by_the_rule(text, table);
    ASSERT_EQ(records.list(), want) << testing::PrintToString(text) << " round " << round;
  }
}

TEST(MarkerSieve, AMarkerOfEachGroupIsFoundAtEveryOffsetOfABlock) {
  // asm's table has three groups; each marker is planted at every place of a 64-byte block
  // and across two, among shapes that miss it by one byte.
  const std::string near_misses = ";TODO #TODO //TODO ; todo # Todo / / TODO ;  FIXME ";
  // The text opens with "x\n", so the marker starts at bytes 2 to 201, which covers every place in
  // a 64-byte block.
  for (std::size_t at = 0; at < 200; ++at) {
    std::string line;
    while (line.size() < at) line += near_misses;
    // Whole copies of the 51-byte filler are added, then cut to length: for 60, two copies make
    // 102 bytes and 42 go.
    line.resize(at);
    for (std::string_view marker : {"; TODO", "# FIXME", "// BUG", "/* XXX"}) {
      // The filler follows on a third line too, where it must yield nothing.
      const std::string text = "x\n" + line + std::string(marker) + " z\n" + near_misses;
      const std::vector<Found> found = found_in("asm", text);
      ASSERT_EQ(found.size(), 1u) << at << " " << marker;
      EXPECT_EQ(found[0].line, 2u);
      EXPECT_EQ(found[0].content, "z");
    }
  }
}

TEST(FileTypes, TheTableListsEachTypeWithItsNamesAndSyntax) {
  // Tab-separated: no comment syntax holds a tab.
  const std::string list = notesweep::file_type_list();
  // One line for each type, the last one ended by a line feed as well.
  EXPECT_EQ(std::ranges::count(list, '\n'), static_cast<std::ptrdiff_t>(notesweep::kFileTypeCount));
  EXPECT_TRUE(list.starts_with("rust\trs\t*.rs\t//\t/* */ (nested)\n"));
  EXPECT_TRUE(list.contains("\nini\tconfig\t"));
  EXPECT_TRUE(list.contains("\t; #\t\n"));
  // An empty column keeps its tab, so the columns stay in place: lua has nothing in the second.
  EXPECT_TRUE(list.contains("\nlua\t\t*.lua *.rockspec .luacheckrc\t--\t--[[ ]]\n"));
}

}  // namespace
