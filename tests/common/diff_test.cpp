#include "common/diff.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/line_pass.hpp"
#include "workspace.hpp"

namespace {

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
      {"lines removed shift the new side", "a\nb\nc\n1\n2\n3\n4\n5\n6\n7\nz\n",
       "1\n2\n3\n4\n5\n6\n7\nZ\n", true,
       "--- a/f.rs\n+++ b/f.rs\n@@ -1,6 +1,3 @@\n-a\n-b\n-c\n 1\n 2\n 3\n"
       "@@ -8,4 +5,4 @@\n 5\n 6\n 7\n-z\n+Z\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diff_of(c.old_text, c.new_text, c.exists), c.diff) << c.name;
  }
}

// What patch tools make of the line pass's own script: the run's text, CRLF and a missing
// last line feed included.
TEST(UnifiedDiff, FromTheLinePassAppliesToTheRunsText) {
  if (std::system("git --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "git is not installed, so a diff cannot be applied";
  }
  static constexpr common::LineRule kRules[] = {
      {common::LineTest::contains("old"), common::LineAction::replace("old", "new")},
      {common::LineTest::contains("drop"), common::LineAction::remove()},
      {common::LineTest::contains("grow"), common::LineAction::substitute("one\ntwo")},
  };
  constexpr common::LinePass kRepair{.rules = kRules};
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
    std::string patch;
    common::append_unified_diff(patch, "f.rs", true, input, edits);
    testing_support::write_file(dir / "p.diff", patch);
    const std::string command = "cd '" + dir.path() + "' && git apply p.diff";
    ASSERT_EQ(std::system(command.c_str()), 0) << patch;
    std::string expected;
    common::rewrite_text(input, kRepair, expected);
    EXPECT_EQ(testing_support::read_file(dir / "f.rs"), expected) << patch;
  }
}

}  // namespace
