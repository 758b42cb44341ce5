/*
 * Checks the two renderings of file errors, debug and display, and the reading of whole files into
 * a caller's buffer. Expected texts come from a table with a row for each error number, and from
 * literals for errors that have no number or an unknown one. The read tests build real files,
 * pipes and links in a temporary directory, then compare both the error returned and what the
 * buffer holds afterwards. A buffer is reused from call to call, so leftovers of an earlier read
 * would show.
 */
#include "common/fs.hpp"

#include <fcntl.h>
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
    // Declared inside the loop, so a short row leaves its missing fields empty instead of keeping
    // those of the row before.
    std::string code, kind, debug, display;
    std::getline(fields, code, '\t');
    std::getline(fields, kind, '\t');
    std::getline(fields, debug, '\t');
    std::getline(fields, display, '\t');
    FsError error = FsError::os(std::stoi(code));
    EXPECT_EQ(error.kind_name(), kind);
    EXPECT_EQ(error.debug(), debug);
    EXPECT_EQ(error.display(), display);
    ++rows;
  }
  // Without the count, a table cut short or holding only its header would pass with few or no rows
  // compared.
  EXPECT_EQ(rows, 133);
}

TEST(FsError, RendersInvalidUtf8AndUnknownNumbers) {
  EXPECT_EQ(FsError::invalid_utf8().debug(),
            R"(Error { kind: InvalidData, message: "stream did not contain valid UTF-8" })");
  EXPECT_EQ(FsError::os(200).debug(),
            R"(Os { code: 200, kind: Uncategorized, message: "Unknown error 200" })");
}

TEST(FsError, NamesTheFileItIsAboutInBothRenderings) {
  struct Case {
    FsError error;
    const char* debug;
    const char* display;
  };
  // The debug form escapes the quotes in a path, while the display form puts the path in front as
  // it is. An error without a number has neither a code field nor an "(os error 28)" ending.
  const Case cases[] = {
      {FsError::os(28).with_path("src/a \"b\".rs"),
       R"(Os { code: 28, kind: StorageFull, message: "No space left on device", path: "src/a \"b\".rs" })",
       R"(src/a "b".rs: No space left on device (os error 28))"},
      {FsError::changed().with_path("x.rs"),
       R"(Error { kind: Other, message: "changed by another program while being rewritten", path: "x.rs" })",
       "x.rs: changed by another program while being rewritten"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.debug(), c.debug);
    EXPECT_EQ(c.error.display(), c.display);
  }
}

TEST(ReadFile, ReportsTheFailureOfTheRead) {
  TempDir dir;
  testing_support::write_file(dir / "ok.rs", "fine\n");
  // The byte 0xFF occurs nowhere in valid UTF-8, so one is enough to have the text refused.
  testing_support::write_file(dir / "bad.rs", "a\xFF\n");
  fs::create_directory(dir / "sub");

  std::string buffer;
  ASSERT_TRUE(common::read_utf8_file(dir / "ok.rs", buffer));
  EXPECT_EQ(buffer, "fine\n");
  EXPECT_EQ(common::read_utf8_file(dir / "missing.rs", buffer).error(), FsError::os(ENOENT));
  EXPECT_EQ(common::read_utf8_file(dir / "bad.rs", buffer).error(), FsError::invalid_utf8());
  EXPECT_EQ(common::read_utf8_file(dir / "sub", buffer).error(), FsError::os(EISDIR));

  // Longer than the file's three bytes, so a read that only overwrote the front would leave a
  // tail. The same file that read_utf8_file refused is accepted here byte for byte.
  buffer = "old content that is longer";
  ASSERT_TRUE(common::read_file(dir / "bad.rs", buffer));
  EXPECT_EQ(buffer, "a\xFF\n");
}

TEST(ReadFile, RefusesAnythingButARegularFileBeforeReadingIt) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.rs").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero.rs");
  std::string buffer = "old";
  // Neither waits for a writer nor reads without end.
  for (const char* name : {"pipe.rs", "zero.rs"}) {
    EXPECT_EQ(common::read_file(dir / name, buffer).error(), FsError::not_regular_file()) << name;
    EXPECT_EQ(buffer, "") << name;
  }
  EXPECT_EQ(common::read_utf8_file("/dev/null", buffer).error(), FsError::not_regular_file());
}

TEST(ReadFile, ReadsFilesOfEverySizeAroundTheBufferWhole) {
  TempDir dir;
  std::string buffer;
  // With 128 << 10 being 131072, the sizes step over that edge at 131071, 131072 and 131073. The
  // empty file and the one of 3 MiB cover both ends.
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{(128 << 10) - 1}, std::size_t{128 << 10},
        std::size_t{(128 << 10) + 1}, std::size_t{3 << 20}}) {
    std::string bytes(size, 'b');
    // Marks at uneven distances, 'a' at 0, 'l' at 4093 and 'w' at 8186, make a block that is lost,
    // repeated or out of order visible among the equal bytes.
    for (std::size_t i = 0; i < size; i += 4093) bytes[i] = static_cast<char>('a' + i % 26);
    testing_support::write_file(dir / "f.rs", bytes);
    // The 3 asks for room in front of the content: the result starts with three zero bytes, even
    // for the empty file.
    ASSERT_TRUE(common::read_file(dir / "f.rs", buffer, 3)) << size;
    EXPECT_EQ(buffer, std::string(3, '\0') + bytes) << size;
  }
}

TEST(ReadFile, AFileTooLargeToHoldIsOutOfMemoryNotAnAbort) {
  TempDir dir;
  // Sparse: it takes no room on disk, but would need all of it in memory.
  int fd = ::open((dir / "huge.rs").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  bool truncated = false;
  // Tries the largest length first and, as || stops evaluating at the first success, keeps the
  // first one the file system accepts.
  for (int bits : {50, 43, 40}) truncated = truncated || ::ftruncate(fd, off_t{1} << bits) == 0;
  ::close(fd);
  if (!truncated) GTEST_SKIP() << "this file system takes no sparse file of 2^40 bytes";
  std::string buffer;
  EXPECT_EQ(common::read_file(dir / "huge.rs", buffer).error(), FsError::os(ENOMEM));
}

}  // namespace
