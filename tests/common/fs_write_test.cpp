#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/fs.hpp"
#include "common/system_calls.hpp"
#include "fake_system_calls.hpp"
#include "file_metadata.hpp"
#include "golden.hpp"
#include "scratch_mounts.hpp"
#include "workspace.hpp"

namespace {

using common::FsError;
using testing_support::acl_text;
using testing_support::attribute;
using testing_support::Call;
using testing_support::FaultySystemCalls;
using testing_support::Match;
using testing_support::TempDir;
namespace fs = std::filesystem;

// The names in a directory, sorted, each followed by a blank.
std::string names_in(const std::string& dir) {
  std::vector<std::string> sorted;
  for (const auto& e : fs::directory_iterator(dir)) sorted.push_back(e.path().filename());
  std::sort(sorted.begin(), sorted.end());
  std::string names;
  for (const std::string& name : sorted) names += name + " ";
  return names;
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

// Without SIGXFSZ ignored, a write past the limit would kill the process; the limit is
// checked before the first byte, on both paths, so the error comes back instead.
TEST(WriteFile, TheFileSizeLimitIsAnErrorOnEveryPath) {
  TempDir dir;
  const std::string plain = dir / "plain.rs";
  const std::string linked = dir / "linked.rs";
  testing_support::write_file(plain, "old plain\n");
  testing_support::write_file(linked, "old linked\n");
  fs::create_hard_link(linked, dir / "other.rs");
  for (const std::string& path : {plain, linked, dir / "new.rs"}) {
    int code = in_child([&] {
      rlimit limit{100, 100};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      auto written = common::write_file(path, std::string(5000, 'x'));
      return written ? 0 : written.error().code();
    });
    EXPECT_EQ(code, EFBIG) << path;
  }
  EXPECT_EQ(testing_support::read_file(plain), "old plain\n");
  EXPECT_EQ(testing_support::read_file(linked), "old linked\n");
  EXPECT_EQ(names_in(dir.path()), "linked.rs other.rs plain.rs ");
}

ino_t inode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

// How a faulty write ended: the error it returned (0 for none) and what the target holds.
enum class Holds { Old, New };

struct FaultCase {
  const char* name;
  std::function<void(FaultySystemCalls&)> faults;
  int error;
  Holds holds;
  // Whether the target is still the same file (written in place) or a new one.
  bool same_inode;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class RenamePathFault : public testing::TestWithParam<FaultCase> {};

TEST_P(RenamePathFault, LeavesTheOldContentOrTheNewAndNoDebris) {
  const FaultCase& c = GetParam();
  TempDir dir;
  const std::string path = dir / "target.rs";
  const std::string old_content(3000, 'o');
  testing_support::write_file(path, old_content);
  const ino_t before = inode_of(path);
  FaultySystemCalls fake;
  c.faults(fake);
  common::FsResult<void> written;
  {
    common::ScopedSystemCalls scope(fake);
    written = common::write_file(path, "new\n");
  }
  EXPECT_TRUE(fake.all_faults_hit());
  if (c.error == 0) {
    EXPECT_TRUE(written) << written.error().debug();
  } else {
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), FsError::os(c.error));
  }
  EXPECT_EQ(testing_support::read_file(path), c.holds == Holds::Old ? old_content : "new\n");
  EXPECT_EQ(inode_of(path) == before, c.same_inode);
  EXPECT_EQ(names_in(dir.path()), "target.rs ");
}

// The calls of a write, by what they touch.
const Match kNewFile{.call = Call::Openat, .open_flags = O_TMPFILE, .onwards = true};
const Match kNamedTemp{.call = Call::Openat, .name = "*.tmp", .open_flags = O_CREAT | O_EXCL};
// The call that gives a backup its name.
Match kBackupName(Call call) { return {.call = call, .name = "*.backup"}; }
Match on_new_file(Call call) { return {.call = call, .open_flags = O_TMPFILE}; }
// The directory's own descriptor, not an unnamed file made in it.
const Match kDirectorySync{
    .call = Call::Fsync, .open_flags = O_DIRECTORY, .other_flags = O_TMPFILE & ~O_DIRECTORY};
Match on_temp(Call call) { return {.call = call, .name = "*.tmp"}; }
Match on(Call call, const char* name, int nth = 1) {
  return {.call = call, .name = name, .nth = nth};
}
Match from(Match match) {
  match.onwards = true;
  return match;
}

const FaultCase kRenamePathFaults[] = {
    {"fsync_of_the_new_file", [](auto& f) { f.fail(on_new_file(Call::Fsync), EIO); }, EIO,
     Holds::Old, true},
    {"close_of_the_new_file", [](auto& f) { f.fail(on_new_file(Call::Close), EIO); }, EIO,
     Holds::Old, true},
    {"write_of_the_new_file", [](auto& f) { f.fail(on_new_file(Call::Write), ENOSPC); }, ENOSPC,
     Holds::Old, true},
    {"rename", [](auto& f) { f.fail(on(Call::Renameat, "target.rs"), EIO); }, EIO, Holds::Old,
     true},
    {"rename_refused", [](auto& f) { f.fail(on(Call::Renameat, "target.rs"), EACCES); }, 0,
     Holds::New, true},
    // A named temporary file takes the place of the unnamed one.
    {"link_of_the_unnamed_file", [](auto& f) { f.fail(from(on_temp(Call::Linkat)), EIO); }, 0,
     Holds::New, false},
    {"link_of_the_unnamed_file_and_the_named_one_refused",
     [](auto& f) { f.fail(from(on_temp(Call::Linkat)), EIO).fail(kNamedTemp, EACCES); }, 0,
     Holds::New, true},
    {"temporary_name_clash", [](auto& f) { f.fail(on_temp(Call::Linkat), EEXIST); }, 0, Holds::New,
     false},
    {"no_random_name", [](auto& f) { f.fail(from({.call = Call::Getrandom}), ENOSYS); }, ENOSYS,
     Holds::Old, true},
    {"owner_not_kept", [](auto& f) { f.fail(on_new_file(Call::Fchown), EPERM); }, 0, Holds::New,
     true},
    {"acl_not_kept", [](auto& f) { f.fail(on_new_file(Call::CopyPermissions), EPERM); }, 0,
     Holds::New, true},
    {"attribute_not_kept", [](auto& f) { f.fail(on_new_file(Call::CopyAttributes), EPERM); }, 0,
     Holds::New, true},
    // The rename is done by then: the new content stands, but is not known to be durable.
    {"fsync_of_the_directory", [](auto& f) { f.fail(kDirectorySync, EIO); }, EIO, Holds::New,
     false},
    {"directory_that_cannot_be_synced", [](auto& f) { f.fail(kDirectorySync, EINVAL); }, 0,
     Holds::New, false},
    // Where the file system has no unnamed files, a named one takes their place.
    {"named_temporary_file", [](auto& f) { f.fail(kNewFile, EOPNOTSUPP); }, 0, Holds::New, false},
    {"named_temporary_name_clash",
     [](auto& f) { f.fail(kNewFile, EOPNOTSUPP).fail(kNamedTemp, EEXIST); }, 0, Holds::New, false},
    {"write_of_the_named_file",
     [](auto& f) { f.fail(kNewFile, EOPNOTSUPP).fail(on_temp(Call::Write), EIO); }, EIO, Holds::Old,
     true},
    {"rename_of_the_named_file",
     [](auto& f) { f.fail(kNewFile, EOPNOTSUPP).fail(on(Call::Renameat, "target.rs"), EIO); }, EIO,
     Holds::Old, true},
};

INSTANTIATE_TEST_SUITE_P(WriteFile, RenamePathFault, testing::ValuesIn(kRenamePathFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Sets TMPDIR for its lifetime.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::string& path) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (old_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", old_.c_str(), 1);
    }
  }

 private:
  std::string old_;
};

struct InPlaceCase {
  const char* name;
  std::function<void(FaultySystemCalls&)> faults;
  std::size_t new_size;
  int error;
  // Where the error says the old content is kept: beside the target, in the temporary
  // directory, or nowhere (then the target holds the old content whole, or there was no
  // backup to be made).
  enum { None, Beside, Temp } backup;
  bool target_whole;
  // Whether the error names the target, which no backup could be made of.
  bool names_target = false;
};

void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

class InPlaceFault : public testing::TestWithParam<InPlaceCase> {};

TEST_P(InPlaceFault, KeepsTheOldContentInTheTargetOrInTheBackup) {
  const InPlaceCase& c = GetParam();
  TempDir dir;
  TempDir temp;
  ScopedTmpdir tmpdir(temp.path());
  const std::string path = dir / "a.rs";
  const std::string old_content(3000, 'o');
  const std::string new_content(c.new_size, 'n');
  testing_support::write_file(path, old_content);
  fs::create_hard_link(path, dir / "b.rs");
  FaultySystemCalls fake;
  c.faults(fake);
  common::FsResult<void> written;
  {
    common::ScopedSystemCalls scope(fake);
    written = common::write_file(path, new_content);
  }
  EXPECT_TRUE(fake.all_faults_hit());
  EXPECT_EQ(fs::hard_link_count(path), 2u);
  if (c.error == 0) {
    EXPECT_TRUE(written) << written.error().debug();
    EXPECT_EQ(testing_support::read_file(dir / "b.rs"), new_content);
  } else {
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code(), c.error);
    const std::string& backup = written.error().backup();
    switch (c.backup) {
      case InPlaceCase::None:
        EXPECT_EQ(backup, "");
        break;
      case InPlaceCase::Beside:
        EXPECT_EQ(fs::path(backup).parent_path(), dir.path());
        break;
      case InPlaceCase::Temp:
        EXPECT_EQ(fs::path(backup).parent_path(), temp.path());
        break;
    }
    if (!backup.empty()) {
      EXPECT_EQ(testing_support::read_file(backup), old_content);
    }
    if (c.target_whole) {
      EXPECT_EQ(testing_support::read_file(path), old_content);
    }
    EXPECT_EQ(written.error().path(), c.names_target ? path : "");
  }
  // A backup stays only where an error names it.
  const std::string left = c.error != 0 && c.backup == InPlaceCase::Beside
                               ? fs::path(written.error().backup()).filename().string() + " "
                               : "";
  std::string expected = "a.rs b.rs ";
  if (!left.empty()) expected = left + expected;
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_EQ(names_in(temp.path()).empty(), c.backup != InPlaceCase::Temp || c.error == 0);
}

const InPlaceCase kInPlaceFaults[] = {
    {"pwrite_mid_way",
     [](auto& f) {
       f.cut_short(on(Call::Pwrite, "a.rs"), 1000).fail(on(Call::Pwrite, "a.rs", 2), EIO);
     },
     5000, EIO, InPlaceCase::Beside, false},
    {"fsync_of_the_target", [](auto& f) { f.fail(on(Call::Fsync, "a.rs"), EIO); }, 5000, EIO,
     InPlaceCase::Beside, false},
    {"cut_to_the_shorter_length", [](auto& f) { f.fail(on(Call::Ftruncate, "a.rs"), EIO); }, 100,
     EIO, InPlaceCase::Beside, false},
    {"no_room_for_the_new_length", [](auto& f) { f.fail(on(Call::Fallocate, "a.rs"), ENOSPC); },
     5000, ENOSPC, InPlaceCase::None, true},
    {"no_room_for_a_shorter_text_over_holes",
     [](auto& f) { f.fail(on(Call::Fallocate, "a.rs"), ENOSPC); }, 100, ENOSPC, InPlaceCase::None,
     true},
    {"no_way_to_reserve_room", [](auto& f) { f.fail(on(Call::Fallocate, "a.rs"), EOPNOTSUPP); },
     5000, 0, InPlaceCase::None, true},
    {"backup_beside_refused",
     [](auto& f) {
       f.fail(on_new_file(Call::Openat), EACCES)
           .cut_short(on(Call::Pwrite, "a.rs"), 1000)
           .fail(on(Call::Pwrite, "a.rs", 2), EIO);
     },
     5000, EIO, InPlaceCase::Temp, false},
    // Without a whole backup anywhere nothing is written, and the error names the file.
    {"no_backup_anywhere", [](auto& f) { f.fail(kNewFile, EACCES); }, 5000, EACCES,
     InPlaceCase::None, true, true},
    {"no_descriptor_for_a_backup", [](auto& f) { f.fail(kNewFile, EMFILE); }, 5000, EMFILE,
     InPlaceCase::None, true, true},
    {"copy_into_the_backup_fails", [](auto& f) { f.fail(from(on(Call::Pread, "a.rs")), EIO); },
     5000, EIO, InPlaceCase::None, true, true},
    {"fsync_of_the_backup_fails", [](auto& f) { f.fail(from(on_new_file(Call::Fsync)), EIO); },
     5000, EIO, InPlaceCase::None, true, true},
    // A backup that cannot be linked in is made again under a temporary name.
    {"backup_not_linked", [](auto& f) { f.fail(from(kBackupName(Call::Linkat)), EIO); }, 5000, 0,
     InPlaceCase::None, true},
    // Where the file system has no unnamed files, a named one takes their place.
    {"named_backup_beside_refused",
     [](auto& f) {
       f.fail(kNewFile, EOPNOTSUPP)
           .fail(kNamedTemp, EACCES)
           .cut_short(on(Call::Pwrite, "a.rs"), 1000)
           .fail(on(Call::Pwrite, "a.rs", 2), EIO);
     },
     5000, EIO, InPlaceCase::Temp, false},
    {"no_named_backup_anywhere",
     [](auto& f) { f.fail(kNewFile, EOPNOTSUPP).fail(from(kNamedTemp), EACCES); }, 5000, EACCES,
     InPlaceCase::None, true, true},
    {"fsync_of_the_named_backup_fails",
     [](auto& f) { f.fail(kNewFile, EOPNOTSUPP).fail(from(on_temp(Call::Fsync)), EIO); }, 5000, EIO,
     InPlaceCase::None, true, true},
    {"backup_not_given_its_name",
     [](auto& f) { f.fail(kNewFile, EOPNOTSUPP).fail(from(kBackupName(Call::Renameat)), EIO); },
     5000, EIO, InPlaceCase::None, true, true},
};

INSTANTIATE_TEST_SUITE_P(WriteFile, InPlaceFault, testing::ValuesIn(kInPlaceFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteFile, KeepsTheAclAndTheExtendedAttributesOnBothPaths) {
  TempDir dir;
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place" : "renamed");
    const std::string path = dir / (linked ? "linked.rs" : "plain.rs");
    testing_support::write_file(path, "old\n");
    if (linked) fs::create_hard_link(path, path + ".other");
    if (!testing_support::set_acl(path, testing_support::kNamedUserAcl))
      GTEST_SKIP() << "the temporary directory's file system takes no ACL";
    if (::setxattr(path.c_str(), "user.origin", "kept", 4, 0) != 0) {
      GTEST_SKIP() << "the temporary directory's file system takes no user.* attribute";
    }
    struct stat before {};
    ::stat(path.c_str(), &before);
    const std::string acl_before = acl_text(path);

    ASSERT_TRUE(common::write_file(path, "new\n"));
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(testing_support::read_file(path), "new\n");
    EXPECT_EQ(after.st_ino == before.st_ino, linked);
    EXPECT_EQ(acl_text(path), acl_before);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(attribute(path, "user.origin"), "kept");
  }
}

// A new file in a directory with a default ACL inherits it; a replaced file keeps its own.
TEST(WriteFile, AReplacedFileDoesNotTakeOnTheDirectorysDefaultAcl) {
  TempDir dir;
  const std::string path = dir / "plain.rs";
  testing_support::write_file(path, "old\n");
  ::chmod(path.c_str(), 0600);
  if (!testing_support::set_acl(
          dir.path(), "user::rwx,user:nobody:rwx,group::r-x,mask::rwx,other::r-x", true)) {
    GTEST_SKIP() << "the temporary directory's file system takes no ACL";
  }
  const std::string before = acl_text(path);

  ASSERT_TRUE(common::write_file(path, "new\n"));
  EXPECT_EQ(acl_text(path), before);
  EXPECT_EQ(fs::status(path).permissions(), static_cast<fs::perms>(0600));
  // A new file gets what a direct write would give it: the inherited entries.
  ASSERT_TRUE(common::write_file(dir / "fresh.rs", "x"));
  EXPECT_NE(acl_text(dir / "fresh.rs").find("user:nobody:"), std::string::npos);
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

struct stat lstat_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

const auto unchanged = [](std::string& text, std::size_t front) {
  return std::string_view(text).substr(front);
};

TEST(WriteFile, LeavesAFileThatAlreadyHoldsTheContentUntouched) {
  TempDir dir;
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "hard-linked" : "plain");
    const std::string path = dir / (linked ? "linked.rs" : "plain.rs");
    testing_support::write_file(path, "same\n");
    if (linked) fs::create_hard_link(path, path + ".other");
    const struct stat before = lstat_of(path);
    ASSERT_TRUE(common::write_file(path, "same\n"));
    std::string text;
    ASSERT_TRUE(common::update_file(path, text, {}, unchanged));
    const struct stat after = lstat_of(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(same_time(after.st_mtim, before.st_mtim));
    EXPECT_TRUE(same_time(after.st_ctim, before.st_ctim));
    // Other bytes of the same length are written.
    ASSERT_TRUE(common::write_file(path, "SAME\n"));
    EXPECT_EQ(testing_support::read_file(path), "SAME\n");
  }
  EXPECT_EQ(names_in(dir.path()), "linked.rs linked.rs.other plain.rs ");
}

// What another program does between the read and the write, run by the fake at the first
// file the write makes: the new file, or the backup of an in-place write.
struct Interference {
  const char* name;
  bool linked;
  enum { Append, SwapForALink } what;
  bool at_every_try;
  // At the rename itself, after the check, rather than at the first file made.
  bool at_the_rename = false;
};

void PrintTo(const Interference& c, std::ostream* os) { *os << c.name; }

class Interfered : public testing::TestWithParam<Interference> {};

TEST_P(Interfered, TheWriteSeesEveryChangeAndNeverFollowsANewLink) {
  const Interference& c = GetParam();
  TempDir dir;
  TempDir outside;
  const std::string path = dir / "a.rs";
  const std::string elsewhere = outside / "elsewhere.rs";
  testing_support::write_file(path, "old\n");
  if (c.linked) fs::create_hard_link(path, dir / "b.rs");
  testing_support::write_file(elsewhere, "outside\n");
  // The new file, or the backup of an in-place write, is the first made.
  Match at = c.at_the_rename ? on(Call::Renameat, "a.rs") : on_new_file(Call::Openat);
  at.onwards = c.at_every_try;
  FaultySystemCalls fake;
  fake.before(at, [&] {
    if (c.what == Interference::Append) {
      std::ofstream(path, std::ios::app) << "appended\n";
    } else {
      fs::remove(path);
      fs::create_symlink(elsewhere, path);
    }
  });
  std::string text;
  std::string upper;
  common::FsResult<void> written;
  {
    common::ScopedSystemCalls scope(fake);
    written = common::update_file(path, text, {}, [&](std::string& t, std::size_t front) {
      upper = t.substr(front);
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return std::string_view(upper);
    });
  }
  EXPECT_TRUE(fake.all_faults_hit());
  EXPECT_EQ(testing_support::read_file(elsewhere), "outside\n");
  if (c.what == Interference::Append && !c.at_every_try) {
    ASSERT_TRUE(written) << written.error().debug();
    EXPECT_EQ(testing_support::read_file(path), "OLD\nAPPENDED\n");
  } else {
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), FsError::Kind::Changed);
    EXPECT_EQ(written.error().path(), path);
    if (c.what == Interference::Append) {
      EXPECT_EQ(testing_support::read_file(path), "old\nappended\nappended\nappended\n");
    } else {
      EXPECT_TRUE(fs::is_symlink(path));
    }
  }
  EXPECT_EQ(names_in(dir.path()), c.linked ? "a.rs b.rs " : "a.rs ");
}

const Interference kInterferences[] = {
    {"append_before_the_rename", false, Interference::Append, false},
    {"append_before_the_in_place_write", true, Interference::Append, false},
    {"append_at_every_try", false, Interference::Append, true},
    {"append_in_the_instant_before_the_rename", false, Interference::Append, false, true},
    {"link_swapped_in_before_the_rename", false, Interference::SwapForALink, false},
    {"link_swapped_in_before_the_in_place_write", true, Interference::SwapForALink, false},
};

INSTANTIATE_TEST_SUITE_P(UpdateFile, Interfered, testing::ValuesIn(kInterferences),
                         [](const auto& info) { return std::string(info.param.name); });

// Upper-cases the text it is given, after its front.
struct UpperCase {
  std::string out;
  std::string_view operator()(std::string& text, std::size_t front) {
    out = text.substr(front);
    for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
  }
};

// Where times are kept too coarsely to show it, another program's edit of the same size
// between the read and the write changes no time; where the file's times are that close to
// the read, its bytes are compared too, before the file is replaced or overwritten and after
// an exchange. The fake's clock stands still, so the edit keeps the times on every path.
struct CoarseTimes {
  const char* name;
  bool linked;
  bool at_the_rename;
  long read_after_ns;  // how long after the file's times it is read
  bool edit_seen;
};

void PrintTo(const CoarseTimes& c, std::ostream* os) { *os << c.name; }

class CoarseClock : public testing::TestWithParam<CoarseTimes> {};

TEST_P(CoarseClock, AnEditThatKeepsTheTimesIsSeenWhereTheTimesAreTooRecentToTell) {
  const CoarseTimes& c = GetParam();
  TempDir dir;
  const std::string path = dir / "a.rs";
  testing_support::write_file(path, "old text\n");
  if (c.linked) fs::create_hard_link(path, dir / "b.rs");
  // Whole seconds, as a file system that keeps no more gives.
  const struct timespec file_time { 1'700'000'000, 0 };
  const struct timespec now {
    file_time.tv_sec + c.read_after_ns / 1'000'000'000, c.read_after_ns % 1'000'000'000
  };
  FaultySystemCalls fake;
  fake.freeze_times(file_time, now)
      .before(c.at_the_rename ? on(Call::Renameat, "a.rs") : on_new_file(Call::Openat),
              [&] { std::ofstream(path, std::ios::binary | std::ios::trunc) << "new text\n"; });
  UpperCase upper;
  std::string text;
  common::FsResult<void> written;
  {
    common::ScopedSystemCalls scope(fake);
    written = common::update_file(path, text, {}, upper);
  }
  ASSERT_TRUE(written) << written.error().debug();
  EXPECT_TRUE(fake.all_faults_hit());
  // Times older than a step of the clock prove the file unchanged: no file system would
  // have kept them through the edit, so it is not looked for.
  EXPECT_EQ(testing_support::read_file(path), c.edit_seen ? "NEW TEXT\n" : "OLD TEXT\n");
  EXPECT_EQ(names_in(dir.path()), c.linked ? "a.rs b.rs " : "a.rs ");
}

const CoarseTimes kCoarseTimes[] = {
    {"before_the_replace", false, false, 500'000'000, true},
    {"in_the_instant_before_the_exchange", false, true, 500'000'000, true},
    {"before_the_in_place_write", true, false, 500'000'000, true},
    // Whole seconds may be FAT's two.
    {"a_second_and_a_half_later", false, false, 1'500'000'000, true},
    {"three_seconds_later", false, false, 3'000'000'000, false},
    {"three_seconds_later_in_place", true, false, 3'000'000'000, false},
};

INSTANTIATE_TEST_SUITE_P(UpdateFile, CoarseClock, testing::ValuesIn(kCoarseTimes),
                         [](const auto& info) { return std::string(info.param.name); });

// On a real file system that keeps whole seconds (ext2 with small inodes): an edit of the
// same size within the second of the read, on both paths.
TEST(UpdateFile, SeesAnEditWithinTheSecondOnAFileSystemOfWholeSeconds) {
  if (!testing_support::is_root()) GTEST_SKIP() << "mounting a file system needs root";
  TempDir image;
  TempDir dir;
  testing_support::Ext2Image ext2(image / "ext2.img", dir.path(), 2048);
  if (!ext2.mounted()) GTEST_SKIP() << "no ext2 image could be made and mounted here";
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place" : "replaced");
    const std::string path = dir / (linked ? "linked.rs" : "plain.rs");
    testing_support::write_file(path, "old text\n");
    if (linked) fs::create_hard_link(path, path + ".other");
    FaultySystemCalls fake;
    fake.before(on_new_file(Call::Openat),
                [&] { std::ofstream(path, std::ios::binary | std::ios::trunc) << "new text\n"; });
    UpperCase upper;
    std::string text;
    common::FsResult<void> written;
    {
      common::ScopedSystemCalls scope(fake);
      written = common::update_file(path, text, {}, upper);
    }
    ASSERT_TRUE(written) << written.error().debug();
    EXPECT_EQ(testing_support::read_file(path), "NEW TEXT\n");
  }
}

// Written in place to a shorter length, a file that another program made longer meanwhile
// would lose its new end to the final cut: its length is looked at right before, and a file
// that grew is put back from the backup and done again.
TEST(UpdateFile, AnAppendDuringAShorterInPlaceWriteIsKept) {
  TempDir dir;
  const std::string path = dir / "a.rs";
  testing_support::write_file(path, "keep\ndrop\ndrop\ndrop\n");
  fs::create_hard_link(path, dir / "b.rs");
  FaultySystemCalls fake;
  fake.before(on(Call::Pwrite, "a.rs"),
              [&] { std::ofstream(path, std::ios::app) << "appended\n"; });
  std::string text;
  std::string out;
  common::FsResult<void> written;
  {
    common::ScopedSystemCalls scope(fake);
    written = common::update_file(path, text, {}, [&](std::string& t, std::size_t front) {
      out.clear();
      for (const std::string& line : testing_support::lines_of(t.substr(front))) {
        if (line != "drop") out += line + "\n";
      }
      return std::string_view(out);
    });
  }
  ASSERT_TRUE(written) << written.error().debug();
  EXPECT_TRUE(fake.all_faults_hit());
  EXPECT_EQ(testing_support::read_file(dir / "b.rs"), "keep\nappended\n");
  EXPECT_EQ(names_in(dir.path()), "a.rs b.rs ");
}

// Without fallocate, room for a longer text is taken before the first old byte is
// overwritten: zeros over the holes it covers, then its part beyond the old end. Where
// that does not fit, the file keeps its old content and length and no backup stays.
TEST(WriteFile, WithoutFallocateAFullDiskLeavesTheFileWholeOnAnInPlaceWrite) {
  struct Case {
    const char* name;
    bool sparse;
    std::size_t new_size;
    bool full;
  };
  for (const Case& c : {Case{"longer", false, 5000, true}, Case{"over_holes", true, 50000, true},
                        Case{"longer_with_room", false, 5000, false},
                        Case{"over_holes_with_room", true, 50000, false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir temp;
    ScopedTmpdir tmpdir(temp.path());
    const std::string path = dir / "a.rs";
    testing_support::write_file(path, std::string(3000, 'o'));
    if (c.sparse) {
      // A hole from 4 KiB to 96 KiB, then a last block of data.
      ASSERT_EQ(::truncate(path.c_str(), 96 << 10), 0);
      std::ofstream(path, std::ios::app) << std::string(4096, 'e');
    }
    fs::create_hard_link(path, dir / "b.rs");
    const std::string old_content = testing_support::read_file(path);
    FaultySystemCalls fake;
    fake.fail(from(on(Call::Fallocate, "a.rs")), EOPNOTSUPP);
    if (c.full) fake.fail(from(on(Call::Pwrite, "a.rs")), ENOSPC);
    const std::string new_content(c.new_size, 'n');
    common::FsResult<void> written;
    {
      common::ScopedSystemCalls scope(fake);
      written = common::write_file(path, new_content);
    }
    EXPECT_TRUE(fake.all_faults_hit());
    if (c.full) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), FsError::os(ENOSPC));
      EXPECT_EQ(testing_support::read_file(path), old_content);
    } else {
      ASSERT_TRUE(written) << written.error().debug();
      EXPECT_EQ(testing_support::read_file(path), new_content);
    }
    EXPECT_EQ(names_in(dir.path()), "a.rs b.rs ");
    EXPECT_EQ(names_in(temp.path()), "");
  }
}

// A file that another program makes at the new file's path meanwhile is seen, as the file
// the write then replaces or, holding the same bytes, leaves as it is.
TEST(WriteFile, ANewFileMadeMeanwhileIsSeenNotClobbered) {
  for (const char* theirs : {"ours\n", "theirs\n"}) {
    SCOPED_TRACE(theirs);
    TempDir dir;
    const std::string path = dir / "new.rs";
    ino_t made = 0;
    FaultySystemCalls fake;
    fake.before(on_new_file(Call::Openat), [&] {
      testing_support::write_file(path, theirs);
      made = inode_of(path);
    });
    common::FsResult<void> written;
    {
      common::ScopedSystemCalls scope(fake);
      written = common::write_file(path, "ours\n");
    }
    ASSERT_TRUE(written) << written.error().debug();
    EXPECT_TRUE(fake.all_faults_hit());
    EXPECT_EQ(testing_support::read_file(path), "ours\n");
    EXPECT_EQ(inode_of(path) == made, std::string_view(theirs) == "ours\n");
    EXPECT_EQ(names_in(dir.path()), "new.rs ");
  }
}

// Another writer holds the lock; this one waits, says so once, and then writes over what
// the other left, whether it wrote in place or put a new file in the old one's place.
TEST(UpdateFile, WaitsForTheLockAndWorksOnWhatTheHolderLeft) {
  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "holder replaces the file" : "holder writes in place");
    TempDir dir;
    const std::string path = dir / "a.rs";
    testing_support::write_file(path, "first\n");
    const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string err = dir / "err";
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(held);  // a copy would hold the lock too
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ::dup2(fd, STDERR_FILENO);
      std::string text;
      std::string out;
      auto updated = common::update_file(path, text, {}, [&](std::string& t, std::size_t) {
        out = t + "second\n";
        return std::string_view(out);
      });
      ::_exit(updated ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (replaced) {
      testing_support::write_file(dir / "new", "first\nby the holder\n");
      fs::rename(dir / "new", path);
    } else {
      std::ofstream(path, std::ios::app) << "by the holder\n";
    }
    ::close(held);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(testing_support::read_file(path), "first\nby the holder\nsecond\n");
    EXPECT_EQ(testing_support::read_file(err),
              "Waiting for another run to finish writing " + path + "\n");
  }
}

TEST(WriteFile, RemovesOnlyWhatStoppedWritesOfTheSameFileLeft) {
  TempDir dir;
  const std::string path = dir / "a.rs";
  testing_support::write_file(path, "old\n");
  for (const char* name :
       {".a.rs.0123456789abcdef.tmp", ".b.rs.0123456789abcdef.tmp", ".a.rs.0123456789abcdeg.tmp",
        ".a.rs.01234567.tmp", "a.rs.0123456789abcdef.tmp", ".a.rs.0123456789abcdef.backup.old"}) {
    testing_support::write_file(dir / name, "left\n");
  }
  ASSERT_TRUE(common::write_file(path, "new\n"));
  EXPECT_EQ(names_in(dir.path()),
            ".a.rs.01234567.tmp .a.rs.0123456789abcdef.backup.old .a.rs.0123456789abcdeg.tmp "
            ".b.rs.0123456789abcdef.tmp a.rs a.rs.0123456789abcdef.tmp ");

  // One that cannot be removed is an error naming it, before the file is touched.
  const std::string stuck = dir / ".a.rs.fedcba9876543210.tmp";
  testing_support::write_file(stuck, "left\n");
  FaultySystemCalls fake;
  fake.fail(on(Call::Unlinkat, ".a.rs.fedcba9876543210.tmp"), EPERM);
  common::FsResult<void> written;
  {
    common::ScopedSystemCalls scope(fake);
    written = common::write_file(path, "newer\n");
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code(), EPERM);
  EXPECT_EQ(written.error().path(), stuck);
  EXPECT_EQ(testing_support::read_file(path), "new\n");
}

// A leftover's name on anything but a regular file of a user the run writes as (root: also
// the target's owner) is left as it is and named once, even where the write is tried again.
TEST(WriteFile, LeavesWhatNoRunOfThisUserLeftAndNamesItOnce) {
  if (!testing_support::is_root()) GTEST_SKIP() << "files of another owner need root to make";
  TempDir dir;
  const std::string path = dir / "a.rs";
  testing_support::write_file(path, "old\n");
  ASSERT_EQ(::chown(path.c_str(), 1000, 1000), 0);
  const std::string foreign = dir / ".a.rs.1111111111111111.tmp";
  const std::string owners = dir / ".a.rs.2222222222222222.tmp";
  const std::string roots = dir / ".a.rs.3333333333333333.tmp";
  const std::string directory = dir / ".a.rs.4444444444444444.tmp";
  for (const std::string& file : {foreign, owners, roots}) testing_support::write_file(file, "x");
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(owners.c_str(), 1000, 1000), 0);
  fs::create_directory(directory);
  testing_support::write_file(directory + "/inside", "kept");
  // Another program's edit makes the write go round again.
  FaultySystemCalls fake;
  fake.before(on_new_file(Call::Openat), [&] { std::ofstream(path, std::ios::app) << "more\n"; });
  testing::internal::CaptureStderr();
  common::FsResult<void> written;
  {
    common::ScopedSystemCalls scope(fake);
    written = common::write_file(path, "new\n");
  }
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(written) << written.error().debug();
  EXPECT_TRUE(fake.all_faults_hit());
  EXPECT_EQ(testing_support::read_file(path), "new\n");
  EXPECT_EQ(names_in(dir.path()), ".a.rs.1111111111111111.tmp .a.rs.4444444444444444.tmp a.rs ");
  EXPECT_EQ(testing_support::read_file(directory + "/inside"), "kept");
  // In listing order.
  std::vector<std::string> notices = testing_support::lines_of(err);
  std::sort(notices.begin(), notices.end());
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "Leaving a file that is no leftover of this user's runs: " + foreign,
                         "Leaving a file that is no leftover of this user's runs: " + directory}));
}

// A backup beside the target is what a write stopped midway in place leaves: the target may
// be torn, so no write goes over it until someone has looked.
TEST(WriteFile, ABackupLeftByAnInterruptedWriteStopsTheWriteAndIsNamed) {
  TempDir dir;
  const std::string path = dir / "a.rs";
  testing_support::write_file(path, "torn");
  const std::string backup = dir / ".a.rs.0123456789abcdef.backup";
  testing_support::write_file(backup, "the old content\n");
  const struct stat before = lstat_of(path);
  std::string text;
  for (const auto& written :
       {common::write_file(path, "new\n"), common::update_file(path, text, {}, unchanged)}) {
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), FsError::backup_left().with_path(backup));
  }
  EXPECT_EQ(FsError::backup_left().with_path("src/.a.rs.0123456789abcdef.backup").debug(),
            "Error { kind: AlreadyExists, message: \"an interrupted run left this backup of the "
            "file's old content: compare the two, then restore the file from it or remove it\", "
            "path: \"src/.a.rs.0123456789abcdef.backup\" }");
  const struct stat after = lstat_of(path);
  EXPECT_EQ(testing_support::read_file(path), "torn");
  EXPECT_TRUE(same_time(after.st_mtim, before.st_mtim));
  EXPECT_TRUE(same_time(after.st_ctim, before.st_ctim));

  // Once it is dealt with the file is written; a directory of such a name is no backup.
  fs::remove(backup);
  fs::create_directory(backup);
  ASSERT_TRUE(common::write_file(path, "new\n"));
  EXPECT_EQ(testing_support::read_file(path), "new\n");
}

// A kill -9 at a chosen call of a write, in a child: the target keeps its old content, no
// file carries a backup's name, and the next write removes what was left.
TEST(WriteFile, WhatAKillMidwayLeavesTheNextWriteRemoves) {
  struct Case {
    const char* name;
    bool linked;
    Match at;
    bool unnamed_files;  // whether the file system has them
    bool leaves_temp;
  };
  const Case cases[] = {
      {"at_the_rename", false, on(Call::Renameat, "a.rs"), true, true},
      {"while_the_backup_is_copied", true, on_new_file(Call::Write), true, false},
      {"while_a_named_backup_is_copied", true, on_temp(Call::Write), false, true},
  };
  const std::string old_content(3000, 'o');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "a.rs";
    testing_support::write_file(path, old_content);
    if (c.linked) fs::create_hard_link(path, dir / "b.rs");
    EXPECT_EQ(in_child([&] {
                FaultySystemCalls fake;
                if (!c.unnamed_files) fake.fail(kNewFile, EOPNOTSUPP);
                fake.before(c.at, [] { ::raise(SIGKILL); });
                common::ScopedSystemCalls scope(fake);
                (void)common::write_file(path, "new\n");
                return 0;
              }),
              100);
    EXPECT_EQ(testing_support::read_file(path), old_content);
    const std::string names = names_in(dir.path());
    EXPECT_EQ(names.find(".backup"), std::string::npos) << names;
    EXPECT_EQ(names.find(".tmp") != std::string::npos, c.leaves_temp) << names;
    ASSERT_TRUE(common::write_file(path, "new\n"));
    EXPECT_EQ(names_in(dir.path()), c.linked ? "a.rs b.rs " : "a.rs ");
  }
}

TEST(WriteFile, AFifoIsWrittenOnlyWhileItHasAReaderAndNeverWaitedFor) {
  TempDir dir;
  const std::string pipe = dir / "pipe.md";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  EXPECT_EQ(common::write_file(pipe, "x").error(), FsError::os(ENXIO));
  EXPECT_EQ(common::probe_write_target(pipe).error(), FsError::os(ENXIO));
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(common::write_file(pipe, "through\n"));
  EXPECT_EQ(common::probe_write_target(pipe), common::WriteTarget::Stream);
  char got[32] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 8);
  EXPECT_EQ(std::string(got), "through\n");
  ::close(reader);
  // A repair reads its file before anything else.
  std::string text;
  EXPECT_EQ(common::update_file(pipe, text, {}, unchanged).error(), FsError::not_regular_file());

  testing_support::write_file(dir / "file.rs", "x");
  EXPECT_EQ(common::probe_write_target(dir / "file.rs"), common::WriteTarget::Regular);
  EXPECT_EQ(common::probe_write_target(dir / "none.rs"), common::WriteTarget::Missing);
  EXPECT_EQ(common::probe_write_target(dir.path()).error(), FsError::os(EISDIR));
}

TEST(WriteFile, AFileThatMayOnlyBeReadIsRefusedOnlyWhereItWouldChange) {
  TempDir dir;
  fs::create_directory(dir / "open");
  const std::string path = dir / "open/file.rs";
  testing_support::write_file(path, "kept\n");
  ::chmod((dir / "open").c_str(), 0777);
  ::chmod(path.c_str(), 0444);
  const int code = in_child([&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 99;
    std::string text;
    if (!common::write_file(path, "kept\n") || !common::update_file(path, text, {}, unchanged)) {
      return 98;
    }
    auto changed = common::write_file(path, "other\n");
    return changed ? 97 : changed.error().code();
  });
  EXPECT_EQ(code, EACCES);
  EXPECT_EQ(testing_support::read_file(path), "kept\n");
}

TEST(WriteFile, KeepsSetIdAndStickyBitsOnBothPaths) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root keeps set-user-ID bits of a file of another owner";
  TempDir dir;
  for (mode_t mode : {06754, 01644}) {
    for (bool linked : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (linked ? " in place" : " renamed"));
      const std::string path = dir / (linked ? "linked.rs" : "plain.rs");
      testing_support::write_file(path, "old\n");
      if (linked && !fs::exists(path + ".other")) fs::create_hard_link(path, path + ".other");
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
      ASSERT_TRUE(common::write_file(path, "new " + std::to_string(mode) + "\n"));
      const struct stat st = lstat_of(path);
      EXPECT_EQ(st.st_mode & 07777, mode);
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(st.st_gid, 65534u);
    }
  }
}

// Faults count only the calls they match, so calls on other files do not move them.
TEST(FaultySystemCalls, MatchesCallsByWhatTheyTouch) {
  TempDir dir;
  testing_support::write_file(dir / "f", "x");
  testing_support::write_file(dir / "g", "y");
  FaultySystemCalls fake;
  int hooked = 0;
  fake.fail({.call = Call::Openat, .name = "f", .nth = 2}, EMFILE)
      .fail(from({.call = Call::Fsync, .name = "g", .nth = 2}), EIO)
      .before({.call = Call::Fsync, .name = "f"}, [&] { ++hooked; });
  common::ScopedSystemCalls scope(fake);
  common::SystemCalls& calls = common::system_calls();
  auto open = [&](const char* name) {
    return calls.openat(AT_FDCWD, (dir / name).c_str(), O_RDONLY | O_CLOEXEC, 0);
  };
  const int g1 = open("g");
  const int f1 = open("f");
  const int g2 = open("g");
  EXPECT_EQ(open("f"), -1);
  EXPECT_EQ(errno, EMFILE);
  const int f3 = open("f");
  EXPECT_GE(std::min({g1, f1, g2, f3}), 0);
  // By descriptor: the fsyncs of f are not counted among those of g.
  EXPECT_EQ(calls.fsync(f1), 0);
  EXPECT_EQ(calls.fsync(g1), 0);
  EXPECT_EQ(calls.fsync(f3), 0);
  EXPECT_EQ(calls.fsync(g2), -1);
  EXPECT_EQ(calls.fsync(g1), -1);
  EXPECT_EQ(hooked, 1);
  EXPECT_EQ(fake.count(Call::Openat), 5);
  EXPECT_TRUE(fake.all_faults_hit());
  for (int fd : {g1, f1, g2, f3}) calls.close(fd);
}

}  // namespace

namespace {

// Cut at uneven places, some pieces empty, one piece across the compare's 1 MiB chunk.
std::vector<std::string_view> cut(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0, step = 1; at < text.size(); step = step * 7 % 1500007 + 3) {
    const std::size_t size = std::min(step, text.size() - at);
    pieces.push_back(text.substr(at, size));
    if (step % 3 == 0) pieces.push_back({});
    at += size;
  }
  pieces.push_back({});
  return pieces;
}

std::string bytes_of(std::size_t size, char last) {
  std::string text(size, 'x');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i * 31 % 26);
  if (size > 0) text.back() = last;
  return text;
}

TEST(WriteFile, PiecesAreWrittenAndComparedAsTheirJoinedBytes) {
  struct Case {
    const char* name;
    bool linked;        // written in place
    bool no_fallocate;  // the new tail written first, from the old end inside a piece
    std::size_t old_size, new_size;
  };
  for (const Case& c : {Case{"replaced", false, false, 3 << 20, 3 << 20},
                        Case{"in_place_shorter", true, false, 3 << 20, 70000},
                        Case{"in_place_longer", true, true, 100001, (2 << 20) + 5},
                        Case{"new_file", false, false, 0, 5000}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "report.md";
    if (c.old_size > 0) testing_support::write_file(path, bytes_of(c.old_size, 'o'));
    if (c.linked) fs::create_hard_link(path, dir / "other.md");
    const std::string text = bytes_of(c.new_size, 'n');
    const std::vector<std::string_view> pieces = cut(text);
    FaultySystemCalls fake;
    if (c.no_fallocate) fake.fail(from(on(Call::Fallocate, "report.md")), EOPNOTSUPP);
    {
      common::ScopedSystemCalls scope(fake);
      ASSERT_TRUE(common::write_file(path, pieces));
    }
    EXPECT_EQ(testing_support::read_file(path), text);
    EXPECT_EQ(fs::hard_link_count(path), c.linked ? 2u : 1u);

    // The same bytes again leave the file as it is; a last byte that differs does not.
    const struct stat before = lstat_of(path);
    ASSERT_TRUE(common::write_file(path, pieces));
    const struct stat after = lstat_of(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(same_time(after.st_mtim, before.st_mtim));
    EXPECT_TRUE(same_time(after.st_ctim, before.st_ctim));
    const std::string changed = bytes_of(c.new_size, 'm');
    ASSERT_TRUE(common::write_file(path, cut(changed)));
    EXPECT_EQ(testing_support::read_file(path), changed);
    EXPECT_EQ(names_in(dir.path()), c.linked ? "other.md report.md " : "report.md ");
  }
}

}  // namespace
