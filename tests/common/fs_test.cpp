#include "common/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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

std::string names_in(const std::string& dir) {
  std::string names;
  for (const auto& e : fs::directory_iterator(dir)) names += e.path().filename().string() + " ";
  return names;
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
  EXPECT_EQ(common::read_to_string("/dev/null").error(), FsError::not_regular_file());
}

TEST(ReadFile, ReadsFilesOfEverySizeAroundTheBufferWhole) {
  TempDir dir;
  std::string buffer;
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{(128 << 10) - 1}, std::size_t{128 << 10},
        std::size_t{(128 << 10) + 1}, std::size_t{3 << 20}}) {
    std::string bytes(size, 'b');
    for (std::size_t i = 0; i < size; i += 4093) bytes[i] = static_cast<char>('a' + i % 26);
    testing_support::write_file(dir / "f.rs", bytes);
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
  for (int bits : {50, 43, 40}) truncated = truncated || ::ftruncate(fd, off_t{1} << bits) == 0;
  ::close(fd);
  if (!truncated) GTEST_SKIP() << "this file system takes no sparse file of 2^40 bytes";
  std::string buffer;
  EXPECT_EQ(common::read_file(dir / "huge.rs", buffer).error(), FsError::os(ENOMEM));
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

TEST(WriteFile, CreatesAndReplacesWholeFilesLeavingNoTemporaryFile) {
  TempDir dir;
  std::string path = dir / "out.md";
  ASSERT_TRUE(common::write_file(path, "first, a longer text\n"));
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(path).permissions(), static_cast<fs::perms>(0666 & ~mask));

  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(common::write_file(path, "short\n"));
  EXPECT_EQ(testing_support::read_file(path), "short\n");
  EXPECT_EQ(fs::status(path).permissions(), static_cast<fs::perms>(0640));

  ASSERT_TRUE(common::write_file(path, ""));
  EXPECT_EQ(testing_support::read_file(path), "");
  EXPECT_EQ(names_in(dir.path()), "out.md ");
}

TEST(WriteFile, WritesThroughSymbolicLinks) {
  TempDir dir;
  fs::create_directory(dir / "real");
  testing_support::write_file(dir / "real/target.rs", "old\n");
  fs::create_symlink("real/target.rs", dir / "link.rs");
  fs::create_symlink("link.rs", dir / "chain.rs");

  ASSERT_TRUE(common::write_file(dir / "chain.rs", "new\n"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.rs"));
  EXPECT_TRUE(fs::is_symlink(dir / "chain.rs"));
  EXPECT_EQ(testing_support::read_file(dir / "real/target.rs"), "new\n");

  // A dangling link gets its target created, as a direct write would.
  fs::create_symlink("real/fresh.rs", dir / "dangling.rs");
  ASSERT_TRUE(common::write_file(dir / "dangling.rs", "made\n"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.rs"));
  EXPECT_EQ(testing_support::read_file(dir / "real/fresh.rs"), "made\n");

  fs::create_symlink("loop", dir / "loop");
  EXPECT_EQ(common::write_file(dir / "loop", "x").error(), FsError::os(ELOOP));
}

TEST(WriteFile, KeepsEveryNameOfAHardLinkedFile) {
  TempDir dir;
  testing_support::write_file(dir / "a.rs", "old\n");
  fs::create_hard_link(dir / "a.rs", dir / "b.rs");
  ASSERT_TRUE(common::write_file(dir / "a.rs", "new\n"));
  EXPECT_EQ(testing_support::read_file(dir / "b.rs"), "new\n");
  EXPECT_EQ(fs::hard_link_count(dir / "a.rs"), 2u);
}

TEST(WriteFile, FailsAsADirectWriteWould) {
  TempDir dir;
  fs::create_directory(dir / "TODO_RESOLUTION_REPORT.md");
  EXPECT_EQ(common::write_file(dir / "TODO_RESOLUTION_REPORT.md", "x").error(),
            FsError::os(EISDIR));
  EXPECT_EQ(common::write_file(dir / "missing/out.rs", "x").error(), FsError::os(ENOENT));
  testing_support::write_file(dir / "file", "");
  EXPECT_EQ(common::write_file(dir / "file/out.rs", "x").error(), FsError::os(ENOTDIR));
  EXPECT_EQ(names_in(dir.path()).size(), std::string("TODO_RESOLUTION_REPORT.md file ").size());
}

// Runs `body` in a child process and returns its exit status.
template <class Body>
int in_child(Body body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(WriteFile, AFailedWriteKeepsTheOldContentWhole) {
  TempDir dir;
  std::string path = dir / "big.rs";
  testing_support::write_file(path, "the old content\n");
  int code = in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto written = common::write_file(path, std::string(5000, 'x'));
    return written ? 0 : written.error().code();
  });
  EXPECT_EQ(code, EFBIG);
  EXPECT_EQ(testing_support::read_file(path), "the old content\n");
  EXPECT_EQ(names_in(dir.path()), "big.rs ");
}

// Written in place (the file has a second name), a write the size limit refuses used to
// leave the file cut to its first bytes of new text.
TEST(WriteFile, AFailedInPlaceWriteKeepsTheOldContentWhole) {
  TempDir dir;
  std::string path = dir / "linked.rs";
  testing_support::write_file(path, std::string(800, 'o'));
  fs::create_hard_link(path, dir / "other.rs");
  for (std::size_t size : {900, 700}) {  // longer and shorter than the old content
    int code = in_child([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{500, 500};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      auto written = common::write_file(path, std::string(size, 'n'));
      return written ? 0 : written.error().code();
    });
    EXPECT_EQ(code, EFBIG) << size;
    EXPECT_EQ(testing_support::read_file(dir / "other.rs"), std::string(800, 'o')) << size;
  }
  // Without the limit both lengths are written whole.
  ASSERT_TRUE(common::write_file(path, std::string(900, 'n')));
  EXPECT_EQ(testing_support::read_file(dir / "other.rs"), std::string(900, 'n'));
  ASSERT_TRUE(common::write_file(path, "short\n"));
  EXPECT_EQ(testing_support::read_file(dir / "other.rs"), "short\n");
}

TEST(WriteFile, WritesInPlaceWhereTheDirectoryTakesNoNewFile) {
  TempDir dir;
  fs::create_directory(dir / "locked");
  std::string path = dir / "locked/file.rs";
  testing_support::write_file(path, "old\n");
  ::chmod(path.c_str(), 0666);
  ::chmod((dir / "locked").c_str(), 0555);
  int code = in_child([&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 99;
    auto written = common::write_file(path, "new\n");
    if (!written) return written.error().code();
    // A new file is refused as a direct write would refuse it.
    auto created = common::write_file(path + ".new", "x");
    return created ? 98 : created.error().code() == EACCES ? 0 : 97;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(testing_support::read_file(path), "new\n");
}

}  // namespace
