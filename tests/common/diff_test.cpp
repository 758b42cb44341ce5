/*
 * Checks how two texts are compared and how the outcome is printed as a unified diff.
 * compare_texts yields an EditScript, whose edits are byte ranges of the old text with their new
 * lines; append_unified_diff turns that script into hunks, and narrow_edits shrinks a script that
 * replaces more than it needs to. Fixed cases pin the printed form, random texts are measured
 * against a slow reference, large texts exercise the fallback, and git applies the diffs made from
 * the line pass's edits.
 */
#include "common/diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/line_pass.hpp"
#include "reference.hpp"
#include "workspace.hpp"

namespace {

// With exists false the old side is named /dev/null, which sets a new file apart from an empty one
// that gains a line.
std::string diff_of(std::string_view old_text, std::string_view new_text, bool exists = true) {
  std::string out;
  common::append_unified_diff(out, "f.rs", exists, old_text,
                              common::compare_texts(old_text, new_text));
  return out;
}

TEST(UnifiedDiff, HunksAndTheirEdges) {
  const struct {
    const char* name;
    std::string_view old_text;
    std::string_view new_text;
    bool exists;
    std::string_view diff;
  } cases[] = {
      {"no change, no diff", "a\nb\n", "a\nb\n", true, ""},
      {"new file", "", "a\nb\n", false, "--- /dev/null\n+++ b/f.rs\n@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"empty file gets a line", "", "a\n", true, "--- a/f.rs\n+++ b/f.rs\n@@ -0,0 +1 @@\n+a\n"},
      {"three lines of context", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nV\n6\n7\n8\n9\n", true,
       "--- a/f.rs\n+++ b/f.rs\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+V\n 6\n 7\n 8\n"},
      {"a missing last line feed is marked", "a\nb", "a\nb\n", true,
       "--- a/f.rs\n+++ b/f.rs\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"unchanged last line without line feed as context", "a\nb", "A\nb", true,
       "--- a/f.rs\n+++ b/f.rs\n@@ -1,2 +1,2 @@\n-a\n+A\n b\n\\ No newline at end of file\n"},
      {"six unchanged lines join two changes", "x\n1\n2\n3\n4\n5\n6\ny\n",
       "X\n1\n2\n3\n4\n5\n6\nY\n", true,
       "--- a/f.rs\n+++ b/f.rs\n@@ -1,8 +1,8 @@\n-x\n+X\n 1\n 2\n 3\n 4\n 5\n 6\n-y\n+Y\n"},
      {"seven part them", "x\n1\n2\n3\n4\n5\n6\n7\ny\n", "X\n1\n2\n3\n4\n5\n6\n7\nY\n", true,
       "--- a/f.rs\n+++ b/f.rs\n@@ -1,4 +1,4 @@\n-x\n+X\n 1\n 2\n 3\n@@ -6,4 +6,4 @@\n 5\n 6\n "
       "7\n-y\n+Y\n"},
      {"an inserted line is only added", "a\nb\nc\n", "a\nX\nb\nc\n", true,
       "--- a/f.rs\n+++ b/f.rs\n@@ -1,3 +1,4 @@\n a\n+X\n b\n c\n"},
      {"a line moved up costs one removal and one addition", "a\nb\nc\nd\n", "d\na\nb\nc\n", true,
       "--- a/f.rs\n+++ b/f.rs\n@@ -1,4 +1,4 @@\n+d\n a\n b\n c\n-d\n"},
      {"lines removed shift the new side", "a\nb\nc\n1\n2\n3\n4\n5\n6\n7\nz\n",
       "1\n2\n3\n4\n5\n6\n7\nZ\n", true,
       "--- a/f.rs\n+++ b/f.rs\n@@ -1,6 +1,3 @@\n-a\n-b\n-c\n 1\n 2\n 3\n"
       "@@ -8,4 +5,4 @@\n 5\n 6\n 7\n-z\n+Z\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diff_of(c.old_text, c.new_text, c.exists), c.diff) << c.name;
  }
}

// Counts removed and added lines together, so replacing one line costs 2. An edit's begin and end
// are byte offsets into the old text.
std::size_t changed_lines(std::string_view old_text, const common::EditScript& script) {
  std::size_t changed = 0;
  for (const auto& edit : script.edits()) {
    changed +=
        reference::lines_with_ends(old_text.substr(edit.begin, edit.end - edit.begin)).size() +
        reference::lines_with_ends(script.new_lines(edit)).size();
  }
  return changed;
}

// Random texts from a few lines, CRLF and a missing last line feed among them: the script
// gives the new text, changes no more lines than it must, and narrowing a script that
// replaces everything gives one as small.
TEST(LineDiff, IsMinimalAndExact) {
  // The first six pieces end with a line feed and the last two do not, so those two may stand only
  // at the end of a text, or they would run into the next piece.
  const std::string_view pieces[] = {"a\n", "b\n", "c\n", "a\r\n", "\n", "}\n", "b", "a"};
  // The fixed start makes each run try the same texts, so a failure can be repeated. It must not
  // be zero, since these shifts would then give zero forever.
  std::uint64_t state = 0x2545f4914f6cdd1dULL;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  auto text = [&] {
    std::string t;
    // Between 0 and 23 whole lines, so empty texts come up as well; about one text in four then
    // gets an unterminated last line.
    for (std::size_t i = next() % 24; i > 0; --i) t.append(pieces[next() % 6]);
    if (next() % 4 == 0) t.append(pieces[6 + next() % 2]);
    return t;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string old_text = text();
    const std::string new_text = text();
    const auto trace = testing::PrintToString(old_text) + " -> " + testing::PrintToString(new_text);
    const common::EditScript script = common::compare_texts(old_text, new_text);
    ASSERT_EQ(reference::applied(old_text, script), new_text) << trace;
    ASSERT_EQ(changed_lines(old_text, script), reference::fewest_changes(old_text, new_text))
        << trace;

    // The coarsest script that is still right replaces the whole text. Equal texts get no edit at
    // all, and narrowing has to cope with that empty script too.
    common::EditScript whole;
    if (old_text != new_text) whole.replace(0, old_text.size(), new_text);
    common::narrow_edits(old_text, whole);
    ASSERT_EQ(reference::applied(old_text, whole), new_text) << trace;
    ASSERT_EQ(changed_lines(old_text, whole), reference::fewest_changes(old_text, new_text))
        << trace;
  }
}

// Where the search would take too long, the changed middle becomes one replacement, still
// exact, and the common first and last lines stay context.
TEST(LineDiff, ReplacesAChangeTooLargeToSearchAsOneEdit) {
  auto numbered = [](const char* stem, int count) {
    std::string t;
    for (int i = 0; i < count; ++i) t += stem + std::to_string(i) + "\n";
    return t;
  };
  const struct {
    const char* name;
    std::string old_text;
    std::string new_text;
  } cases[] = {
      {"far more old lines than new", numbered("old ", 50000), "new\n"},
      {"as many lines, none alike", numbered("an old line, number ", 10000),
       numbered("a new line, number ", 10000)},
  };
  for (const auto& c : cases) {
    const std::string old_text = "first\n" + c.old_text + "last";
    const std::string new_text = "first\n" + c.new_text + "last";
    const common::EditScript script = common::compare_texts(old_text, new_text);
    // A fatal check, because the lines after it read the first edit.
    ASSERT_EQ(script.edits().size(), 1u) << c.name;
    EXPECT_EQ(script.edits()[0].begin, 6u) << c.name;
    EXPECT_EQ(script.edits()[0].end, old_text.size() - 4) << c.name;
    EXPECT_EQ(reference::applied(old_text, script), new_text) << c.name;
  }
}

// What patch tools make of the line pass's own script: the run's text, CRLF and a missing
// last line feed included.
TEST(UnifiedDiff, FromTheLinePassAppliesToTheRunsText) {
  if (!testing_support::have("git")) {
    GTEST_SKIP() << "git is not installed, so a diff cannot be applied";
  }
  // Static storage is needed here: the constexpr pass below refers to this array, and the address
  // of an automatic variable is no constant expression.
  static constexpr common::LineRule kRules[] = {
      {common::LineTest::contains("old"), common::LineAction::replace("old", "new")},
      {common::LineTest::contains("drop"), common::LineAction::remove()},
      {common::LineTest::contains("grow"), common::LineAction::substitute("one\ntwo")},
  };
  constexpr common::LinePass kRepair{.rules = kRules};
  // Between them the inputs have two changes far enough apart for separate hunks, a single
  // unterminated line that becomes two, a change on an unterminated last line, and a file that
  // loses every line.
  const std::string_view inputs[] = {
      "old\r\nkeep\nkeep\nkeep\nkeep\nkeep\nkeep\nkeep\ndrop\n",
      "grow",
      "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nold",
      "drop\ndrop\n",
  };
  for (std::string_view input : inputs) {
    testing_support::TempDir dir;
    testing_support::write_file(dir / "f.rs", input);
    common::EditScript edits;
    common::rewrite_edits(input, kRepair, edits);
    // Narrowing comes before printing, so the patch is made from the reduced edits.
    common::narrow_edits(input, edits);
    std::string patch;
    common::append_unified_diff(patch, "f.rs", true, input, edits);
    testing_support::write_file(dir / "p.diff", patch);
    // The patch names f.rs relative to the directory, and git apply drops the a/ and b/ prefixes
    // by itself.
    const std::string command = "cd '" + dir.path() + "' && git apply p.diff";
    ASSERT_EQ(std::system(command.c_str()), 0) << patch;
    std::string expected;
    // The expected text comes from the pass run directly, without the edits or the patch.
    common::rewrite_text(input, kRepair, expected);
    EXPECT_EQ(testing_support::read_file(dir / "f.rs"), expected) << patch;
  }
}

}  // namespace
