// The walk in-process: depth, descriptors, links and files that change under it.
#include "walk/operands.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/resolver.hpp"
#include "common/system_calls.hpp"
#include "fake_system_calls.hpp"
#include "test_records.hpp"
#include "workspace.hpp"

namespace {

namespace fs = std::filesystem;
using notesweep::TodoInfo;
using testing_support::TempDir;
using testing_support::write_file;

// The real calls, with a hook before each open and after each read.
class HookedCalls : public testing_support::FaultySystemCalls {
 public:
  std::function<void(const char*)> before_open = [](const char*) {};
  std::function<void(int, ssize_t)> after_read = [](int, ssize_t) {};

  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    before_open(path);
    return FaultySystemCalls::openat(dirfd, path, flags, mode);
  }
  ssize_t read(int fd, void* buffer, std::size_t size) override {
    ssize_t n = FaultySystemCalls::read(fd, buffer, size);
    after_read(fd, n);
    return n;
  }
};

// The file paths of the records, in their order.
std::vector<std::string> paths_of(const notesweep::ScannedRecords& records) {
  std::vector<std::string> paths;
  for (const TodoInfo& r : records) paths.emplace_back(r.file_path());
  return paths;
}

// The candidate files below `dir` in the order readdir gives, links to directories
// followed: the order the walk must keep.
void reference_walk(const fs::path& dir, const std::string& text, std::vector<std::string>& out) {
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    const std::string path = text + "/" + name;
    if (e.is_directory()) {
      if (name != "target" && name != ".git") reference_walk(e.path(), path, out);
    } else if (e.is_regular_file() && e.path().extension() == ".rs") {
      out.push_back(path);
    }
  }
}

// Runs a scan with the working directory at `cwd`, so that the root can be relative.
notesweep::ScannedRecords scan_in(const std::string& cwd, std::size_t budget) {
  const std::string before = fs::current_path();
  fs::current_path(cwd);
  auto records = notesweep::scan_tree("..", budget);
  fs::current_path(before);
  EXPECT_TRUE(records);
  return records ? std::move(*records) : notesweep::ScannedRecords();
}

// Removes a chain of directories named `name`, each holding m.rs, by descriptor: its
// paths are too long for the removal by path.
void remove_chain(const std::string& top, const std::string& name) {
  std::vector<int> fds{::open(top.c_str(), O_RDONLY | O_DIRECTORY)};
  while (true) {
    int sub = ::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY);
    if (sub < 0) break;
    ::unlinkat(sub, "m.rs", 0);
    fds.push_back(sub);
  }
  for (std::size_t i = fds.size() - 1; i > 0; --i) {
    ::close(fds[i]);
    EXPECT_EQ(::unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR), 0);
  }
  ::close(fds[0]);
}

TEST(ScanTree, FindsEveryMarkerAlongPathsLongerThanPathMax) {
  TempDir root;
  const std::string name(200, 'd');
  std::string dir = root.path();
  std::string text = "..";
  std::vector<TodoInfo> want;
  // Made relative to an open directory: the full paths are too long for the kernel.
  int fd = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::mkdirat(fd, "tools", 0755), 0);
  for (int level = 0; level < 25; ++level) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(sub, 0);
    fd = sub;
    text += "/" + name;
    int file = ::openat(fd, "m.rs", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    const std::string body = "// TODO level " + std::to_string(level) + "\n";
    ASSERT_EQ(::write(file, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    ::close(file);
    want.push_back(
        testing_support::test_todo(text + "/m.rs", 1, "level " + std::to_string(level), "TODO"));
  }
  ::close(fd);
  ASSERT_GT(text.size(), static_cast<std::size_t>(PATH_MAX));
  for (std::size_t budget : {std::size_t{512}, std::size_t{4}, std::size_t{1}}) {
    EXPECT_EQ(scan_in(root / "tools", budget).list(), want) << budget;
  }
  remove_chain(root.path(), name);
}

// 1,100 levels with two files each, one listed before the next level and one after in
// some of them, so that a level must be reached again for the files after its subtree.
class DeepTree : public testing::Test {
 protected:
  DeepTree() {
    std::string dir = root / "t";
    for (int level = 0; level < 1100; ++level) {
      write_file(dir + "/a.rs", "// FIXME a" + std::to_string(level) + "\n");
      write_file(dir + "/z.rs", "// BUG z" + std::to_string(level) + "\n");
      dir += "/d";
    }
    testing_support::make_dirs(root / "tools");
    reference_walk(root / "t", "../t", want);
  }
  TempDir root;
  std::vector<std::string> want;
};

TEST_F(DeepTree, EveryLevelIsFoundInWalkOrderWithinAnyDescriptorBudget) {
  ASSERT_EQ(want.size(), 2200u);
  for (std::size_t budget : {std::size_t{512}, std::size_t{100}, std::size_t{3}}) {
    EXPECT_EQ(paths_of(scan_in(root / "tools", budget)), want) << budget;
  }
}

// Lowers the process's limit on open files for its lifetime.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(rlim_t files) {
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &old_), 0);
    struct rlimit low = old_;
    low.rlim_cur = files;
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;
  ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }

 private:
  struct rlimit old_ {};
};

TEST_F(DeepTree, PassesUnderALimitOf256OpenFiles) {
  std::optional<OpenFileLimit> limit(256);
  const std::size_t budget = notesweep::default_descriptor_budget();
  const std::string before = fs::current_path();
  fs::current_path(root / "tools");
  auto records = notesweep::TodoScanner().scan_directory("..");
  fs::current_path(before);
  limit.reset();
  EXPECT_LE(budget, 128u);
  ASSERT_TRUE(records);
  EXPECT_EQ(paths_of(*records), want);
}

TEST_F(DeepTree, OutOfDescriptorsTheWalkGivesUpLevelsAndGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers check an object's type through a pipe of their own, which cannot be made
  // at the limit: every virtual call there would be reported.
  GTEST_SKIP() << "under the sanitizers the runtime needs descriptors of its own";
#endif
  // The budget believes in more descriptors than the limit leaves.
  std::optional<OpenFileLimit> limit(64);
  auto records = scan_in(root / "tools", 1000);
  limit.reset();
  EXPECT_EQ(paths_of(records), want);
}

TEST(ScanTree, LinkCyclesAreWalkedOnceWithAnyBudget) {
  TempDir root;
  write_file(root / "real/src/deep/lib.rs", "// BUG one\n");
  fs::create_symlink("../..", root / "real/src/deep/up");  // back to an ancestor
  fs::create_symlink(".", root / "real/self");
  fs::create_symlink("real", root / "alias");
  testing_support::make_dirs(root / "tools");
  const auto wide = paths_of(scan_in(root / "tools", 512));
  EXPECT_EQ(wide.size(), 2u);  // ../real/... and ../alias/...
  for (std::size_t budget : {std::size_t{2}, std::size_t{1}}) {
    EXPECT_EQ(paths_of(scan_in(root / "tools", budget)), wide) << budget;
  }
}

TEST(ScanTree, ALevelReachedAgainMustStillBeTheSameDirectory) {
  TempDir root;
  // With one descriptor, "b" is opened again for the file after its subtree: by then it
  // is another directory, and what it gave before is dropped with it.
  write_file(root / "b/a/x.rs", "// TODO below\n");
  // A name the listing gives after the subdirectory: that needs "b" again.
  for (int k = 0;; ++k) {
    ASSERT_LT(k, 1000);
    const std::string name = "z" + std::to_string(k) + ".rs";
    write_file(root / ("b/" + name), "// TODO after\n");
    std::vector<std::string> order;
    for (const auto& e : fs::directory_iterator(root / "b")) order.push_back(e.path().filename());
    if (order.front() == "a") break;
    fs::remove(root / ("b/" + name));
  }
  TempDir outside;
  write_file(outside / "other/z.rs", "// TODO elsewhere\n");
  testing_support::make_dirs(root / "tools");
  HookedCalls calls;
  int opened_b = 0;
  calls.before_open = [&](const char* name) {
    if (std::string_view(name) == "b" && ++opened_b == 2) {
      fs::rename(root / "b", root / "gone");
      fs::rename(outside / "other", root / "b");
    }
  };
  notesweep::ScannedRecords records;
  {
    common::ScopedSystemCalls scoped(calls);
    records = scan_in(root / "tools", 1);
  }
  EXPECT_EQ(opened_b, 2);
  for (const TodoInfo& r : records) EXPECT_NE(r.content, "elsewhere");
  for (const TodoInfo& r : records) EXPECT_NE(r.content, "below");
}

TEST(ScanTree, FilesLargerThanTheBufferAndGrowingWhileReadAreReadWhole) {
  TempDir root;
  const std::string middle(1 << 20, 'x');
  write_file(root / "big/big.rs", "// TODO first\n" + middle + "\n// FIXME last\n");
  write_file(root / "grows/grows.rs", "// TODO start\n" + std::string(300 << 10, 'y') + "\n");
  testing_support::make_dirs(root / "big/tools");
  testing_support::make_dirs(root / "grows/tools");
  std::vector<std::string> contents;
  for (const TodoInfo& r : scan_in(root / "big/tools", 512)) contents.emplace_back(r.content);
  EXPECT_EQ(contents, (std::vector<std::string>{"first", "last"}));

  HookedCalls calls;
  bool grown = false;
  calls.after_read = [&](int, ssize_t n) {
    // After the first read, which fills the buffer, and before the status is taken.
    if (!grown && n > 0) {
      grown = true;
      int fd = ::open((root / "grows/grows.rs").c_str(), O_WRONLY | O_APPEND);
      const std::string tail = "// HACK appended\n";
      EXPECT_EQ(::write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
      ::close(fd);
    }
  };
  notesweep::ScannedRecords records;
  {
    common::ScopedSystemCalls scoped(calls);
    records = scan_in(root / "grows/tools", 512);
  }
  contents.clear();
  for (const TodoInfo& r : records) contents.emplace_back(r.content);
  EXPECT_EQ(contents, (std::vector<std::string>{"start", "appended"}));
}

TEST(ScanTree, PassesOverFifosAndDevicesAlsoOnesSwappedInAfterTheListing) {
  TempDir root;
  write_file(root / "ok.rs", "// TODO kept\n");
  write_file(root / "swapped.rs", "// TODO replaced\n");
  write_file(root / "device.rs", "// TODO replaced too\n");
  ASSERT_EQ(::mkfifo((root / "pipe.rs").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((root / "fed.rs").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", root / "zero.rs");
  testing_support::make_dirs(root / "tools");
  // A writer holds fed.rs open with a marker in it: read, it would give a record.
  int writer = ::open((root / "fed.rs").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string planted = "// TODO from a pipe\n";
  ASSERT_EQ(::write(writer, planted.data(), planted.size()), static_cast<ssize_t>(planted.size()));

  HookedCalls calls;
  calls.before_open = [&](const char* name) {
    const std::string_view n = name;
    if (n == "swapped.rs") {
      fs::remove(root / "swapped.rs");
      ASSERT_EQ(::mkfifo((root / "swapped.rs").c_str(), 0644), 0);
    } else if (n == "device.rs") {
      fs::remove(root / "device.rs");
      fs::create_symlink("/dev/zero", root / "device.rs");
    }
  };
  notesweep::ScannedRecords records;
  {
    common::ScopedSystemCalls scoped(calls);
    records = scan_in(root / "tools", 512);
  }
  ::close(writer);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].content, "kept");
}

TEST(ScanTree, ANameWithLineFeedsGivesAPathOfOneLine) {
  TempDir root;
  write_file(root / "dir\n## heading\n/a\r.rs", "// TODO x\n");
  testing_support::make_dirs(root / "tools");
  const auto records = scan_in(root / "tools", 512);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].file_path(), "../dir\uFFFD## heading\uFFFD/a\uFFFD.rs");
}

TEST(ScanTree, FailuresBelowTheRootArePassedOverAndTheRootsAreTheError) {
  TempDir root;
  write_file(root / "t/a/x.rs", "// TODO x\n");
  using testing_support::Call;
  using testing_support::Match;
  struct Case {
    Match match;
    int error;
    int records;  // -1: the scan fails with `error`
  };
  // Each call of the walk by what it touches: the root t, the directory a below it, the
  // file x.rs in a; a listing ends with a getdents64 that returns nothing.
  const Case cases[] = {
      {{Call::Openat, "t"}, EACCES, -1},
      {{Call::Fstat, "t"}, EIO, -1},
      {{Call::Getdents64, "t"}, EIO, -1},
      {{.call = Call::Getdents64, .name = "t", .nth = 2}, EIO, -1},
      {{Call::Openat, "a"}, EACCES, 0},
      {{Call::Fstat, "a"}, EIO, 0},
      {{Call::Getdents64, "a"}, EACCES, 0},
      {{.call = Call::Getdents64, .name = "a", .nth = 2}, EIO, 0},
      {{Call::Openat, "x.rs"}, EACCES, 0},
      {{Call::Read, "x.rs"}, EIO, 0},
      {{Call::Fstat, "x.rs"}, EIO, 0},
      {{.call = Call::Getdents64, .name = "t", .nth = 3}, EIO, 1},
  };
  for (const Case& c : cases) {
    testing_support::FaultySystemCalls calls;
    calls.fail(c.match, c.error);
    common::FsResult<notesweep::ScannedRecords> records;
    {
      common::ScopedSystemCalls scoped(calls);
      records = notesweep::scan_tree(root / "t", 512);
    }
    const std::string label = std::to_string(static_cast<int>(c.match.call)) + " " + c.match.name +
                              "#" + std::to_string(c.match.nth);
    if (c.records < 0) {
      ASSERT_FALSE(records) << label;
      EXPECT_EQ(records.error(), common::FsError::os(c.error)) << label;
    } else {
      ASSERT_TRUE(records) << label;
      EXPECT_EQ(records->size(), static_cast<std::size_t>(c.records)) << label;
      EXPECT_EQ(calls.all_faults_hit(), c.records == 0) << label;
    }
  }
}

// Unlike a part of the tree that cannot be read, running out of descriptors or memory
// anywhere ends the scan: a report without those parts would look complete.
TEST(ScanTree, RunningOutOfDescriptorsOrMemoryBelowTheRootEndsTheScan) {
  TempDir root;
  write_file(root / "t/a/x.rs", "// TODO x\n");
  using testing_support::Call;
  using testing_support::Match;
  // As above: open a, list a, open x.rs, read it.
  const Match cases[] = {
      {Call::Openat, "a"}, {Call::Getdents64, "a"}, {Call::Openat, "x.rs"}, {Call::Read, "x.rs"}};
  for (const Match& c : cases) {
    for (int error : {EMFILE, ENFILE, ENOMEM}) {
      testing_support::FaultySystemCalls calls;
      calls.fail(c, error);
      common::FsResult<notesweep::ScannedRecords> records;
      {
        common::ScopedSystemCalls scoped(calls);
        records = notesweep::scan_tree(root / "t", 512);
      }
      const std::string label =
          std::to_string(static_cast<int>(c.call)) + " " + c.name + " " + std::to_string(error);
      ASSERT_FALSE(records) << label;
      EXPECT_EQ(records.error(), common::FsError::os(error)) << label;
    }
  }
}

TEST(AppendPathText, ControlCharactersAndInvalidBytesBecomeReplacementCharacters) {
  struct Case {
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"plain.rs", "plain.rs"},
      {"数据.rs", "数据.rs"},
      {"a\n## heading\n.rs", "a\uFFFD## heading\uFFFD.rs"},
      {"cr\r\x01\x1F\x7F.rs", "cr\uFFFD\uFFFD\uFFFD\x7F.rs"},
      {"bad\xFF\xC3.rs", "bad\uFFFD\uFFFD.rs"},
      {std::string("nul\0x", 5), "nul\uFFFDx"},
  };
  for (const Case& c : cases) {
    std::string text = "../";
    notesweep::append_path_text(text, c.name);
    EXPECT_EQ(text, "../" + c.text) << c.name;
  }
}

}  // namespace
