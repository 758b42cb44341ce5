#include "common/fs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "workspace.hpp"

namespace {

using common::FsError;
using testing_support::TempDir;
namespace fs = std::filesystem;

TEST(FsError, RendersEveryErrorNumberOfThePlatform) {
  std::ifstream table(std::string(SOURCE_DIR) + "/os-errors.tsv");
  ASSERT_TRUE(table);
  std::string row;
  std::getline(table, row);  // header
  int rows = 0;
  while (std::getline(table, row)) {
    std::istringstream fields(row);
    std::string code, kind, debug, display;
    std::getline(fields, code, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, debug, '\t');
    std::getline(fields, display, '\t');
    FsError error = FsError::os(std::stoi(code));
    EXPECT_EQ(error.kind(), kind);
    EXPECT_EQ(error.debug(), debug);
    EXPECT_EQ(error.display(), display);
    ++rows;
  }
  EXPECT_EQ(rows, 133);
}

TEST(FsError, RendersInvalidUtf8AndUnknownNumbers) {
  EXPECT_EQ(FsError::invalid_utf8().debug(),
            R"(Error { kind: InvalidData, message: "stream did not contain valid UTF-8" })");
  EXPECT_EQ(FsError::os(200).debug(),
            R"(Os { code: 200, kind: Uncategorized, message: "Unknown error 200" })");
}

TEST(ReadFile, ReportsTheFailureOfTheRead) {
  TempDir dir;
  testing_support::write_file(dir / "ok.rs", "fine\n");
  testing_support::write_file(dir / "bad.rs", "a\xFF\n");
  fs::create_directory(dir / "sub");

  EXPECT_EQ(common::read_to_string(dir / "ok.rs"), "fine\n");
  EXPECT_EQ(common::read_to_string(dir / "missing.rs").error(), FsError::os(ENOENT));
  EXPECT_EQ(common::read_to_string(dir / "bad.rs").error(), FsError::invalid_utf8());
  EXPECT_EQ(common::read_to_string(dir / "sub").error(), FsError::os(EISDIR));

  std::string buffer = "old content that is longer";
  ASSERT_TRUE(common::read_file(dir / "bad.rs", buffer));
  EXPECT_EQ(buffer, "a\xFF\n");
}

TEST(ListDirectory, ListsEntriesWithTheirTypes) {
  TempDir dir;
  testing_support::write_file(dir / "f.rs", "");
  fs::create_directory(dir / "d");
  fs::create_symlink("f.rs", dir / "l");
  auto entries = common::list_directory(dir.path());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  for (const auto& e : *entries) {
    common::EntryType want = e.name == "d"   ? common::EntryType::Directory
                             : e.name == "l" ? common::EntryType::Symlink
                                             : common::EntryType::Regular;
    EXPECT_EQ(e.type, want) << e.name;
  }
  EXPECT_EQ(common::list_directory(dir / "none").error(), FsError::os(ENOENT));
  EXPECT_EQ(common::list_directory(dir / "f.rs").error(), FsError::os(ENOTDIR));
}

}  // namespace
