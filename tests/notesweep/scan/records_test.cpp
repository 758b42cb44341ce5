// The storage of a part's records: views that stay good while the part grows and moves.
#include "scan/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using notesweep::Records;

TEST(Records, TextsAndFilesStayWhereTheyWereKeptAsThePartGrowsAndMoves) {
  Records records;
  std::vector<const char*> contents;
  std::vector<const notesweep::FileEntry*> files;
  std::string path = "../a.rs";
  for (int i = 0; i < 5000; ++i) {
    if (i % 3 == 0) {
      path = "../dir/" + std::to_string(i) + ".rs";
      records.begin_file(path, i % 2 == 0 ? "raw" : "");
    }
    // Now and then a text longer than any block.
    const std::string content =
        i % 997 == 0 ? std::string(200'000, 'x') : "content " + std::to_string(i);
    records.add(static_cast<std::uint64_t>(i) + 1, content, "TODO");
    contents.push_back(records[records.size() - 1].content.data());
    files.push_back(records[records.size() - 1].file);
  }
  path = "changed";  // the entries hold copies
  Records moved = std::move(records);
  ASSERT_EQ(moved.size(), 5000u);
  for (std::size_t i = 0; i < moved.size(); ++i) {
    const notesweep::TodoInfo& r = moved[i];
    EXPECT_EQ(r.content.data(), contents[i]);
    EXPECT_EQ(r.file, files[i]);
    // The records of one file share its entry.
    const std::size_t first = i / 3 * 3;
    EXPECT_EQ(r.file, files[first]) << i;
    EXPECT_EQ(r.file_path(), "../dir/" + std::to_string(first) + ".rs") << i;
    EXPECT_EQ(r.raw_path(), first % 2 == 0 ? "raw" : "") << i;
    EXPECT_EQ(r.content, i % 997 == 0 ? std::string(200'000, 'x') : "content " + std::to_string(i));
  }
}

TEST(Records, AReferenceInsideTheContentIsSharedAndOneOutsideIsKept) {
  Records records;
  records.begin_file("f.rs");
  const std::string line = "(#12): wire it";
  const std::string elsewhere = "#12";
  const notesweep::TodoInfo& inside =
      records.add(1, line, "TODO", std::string_view(line).substr(1, 3));
  EXPECT_EQ(inside.reference, "#12");
  EXPECT_EQ(inside.reference.data(), inside.content.data() + 1);
  const notesweep::TodoInfo& outside = records.add(2, line, "TODO", elsewhere);
  EXPECT_EQ(outside.reference, "#12");
  EXPECT_NE(outside.reference.data(), elsewhere.data());
  EXPECT_EQ(records.add(3, "", "BUG").content, "");
}

TEST(Records, DroppingFromAMarkGivesBackItsRecordsAndTextsAndBeginsTheFileAgain) {
  Records records;
  records.begin_file("kept.rs");
  records.add(1, "kept", "TODO");
  const Records::Mark mark = records.mark();
  for (int i = 0; i < 3000; ++i) records.add(2, std::string(100, 'y'), "TODO");
  records.drop_from(mark);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].content, "kept");
  EXPECT_EQ(records[0].file_path(), "kept.rs");
  // What comes after lies where the dropped texts were, and is whole.
  records.begin_file("next.rs");
  const notesweep::TodoInfo& next = records.add(5, "after", "FIXME");
  EXPECT_EQ(next.file_path(), "next.rs");
  EXPECT_EQ(next.content, "after");
  EXPECT_EQ(records[0].content, "kept");
  records.clear();
  EXPECT_TRUE(records.empty());
}

TEST(Records, PartsOfOneThreadShareItsBlocksAndKeepThemPastTheThread) {
  std::vector<Records> parts(3);
  {
    notesweep::TextBlocks blocks;
    for (Records& part : parts) part.draw_from(blocks);
    for (int i = 0; i < 900; ++i) {
      Records& part = parts[static_cast<std::size_t>(i) % 3];
      // The path lives until the file's first record, which keeps a copy.
      const std::string path = "../p" + std::to_string(i % 3) + ".rs";
      part.begin_file(path);
      part.add(static_cast<std::uint64_t>(i), "text " + std::to_string(i), "TODO");
    }
    // A drop gives back only what its part kept last, never the texts of another part.
    const Records::Mark mark = parts[1].mark();
    parts[1].begin_file("../dropped.rs");
    parts[1].add(1, "dropped", "BUG");
    parts[1].drop_from(mark);
    parts[2].begin_file("../p2.rs");
    parts[2].add(900, "after the drop", "TODO");
    const Records::Mark late = parts[0].mark();
    parts[2].add(901, "another part's", "TODO");
    parts[0].drop_from(late);  // something was cut after its mark: nothing is given back
    parts[2].add(902, "last", "TODO");
  }  // the thread's blocks go; the parts keep those that hold their texts
  ASSERT_EQ(parts[1].size(), 300u);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    for (std::size_t k = 0; k < 300; ++k) {
      EXPECT_EQ(parts[p][k].content, "text " + std::to_string(k * 3 + p));
      EXPECT_EQ(parts[p][k].file_path(), "../p" + std::to_string(p) + ".rs");
    }
  }
  EXPECT_EQ(parts[2][300].content, "after the drop");
  EXPECT_EQ(parts[2][301].content, "another part's");
  EXPECT_EQ(parts[2][302].content, "last");
}

}  // namespace
