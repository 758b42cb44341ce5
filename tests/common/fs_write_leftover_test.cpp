#include "fs_write_support.hpp"

namespace {

using namespace fs_write_testing;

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

// The name a write gives the backup of `path` in the temporary directory: its device, inode
// and user say whose it is.
std::string temp_backup_name(const std::string& path, uid_t uid = ::geteuid()) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  char tag[96];
  std::snprintf(tag, sizeof tag, ".dev%llx-ino%llu-uid%u",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<unsigned>(uid));
  return "." + fs::path(path).filename().string() + tag + ".0123456789abcdef.backup";
}

// A backup beside the target or in the temporary directory is what a write stopped midway
// in place leaves: the target may be torn, so no write goes over it until someone has
// looked, and a look for it (--diff, --check) finds it as a write does.
TEST(WriteFile, ABackupLeftByAnInterruptedWriteStopsTheWriteAndIsNamed) {
  for (bool in_temp : {false, true}) {
    SCOPED_TRACE(in_temp ? "in the temporary directory" : "beside the target");
    TempDir dir;
    TempDir temp;
    ScopedTmpdir tmpdir(temp.path());
    const std::string path = dir / "a.rs";
    testing_support::write_file(path, "torn");
    const std::string backup =
        in_temp ? temp / temp_backup_name(path) : dir / ".a.rs.0123456789abcdef.backup";
    testing_support::write_file(backup, "the old content\n");
    const struct stat before = lstat_of(path);
    std::string text;
    for (const auto& written :
         {common::write_file(path, "new\n"), common::update_file(path, text, {}, unchanged),
          common::find_left_backup(path)}) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), FsError::backup_left().with_path(backup).with_file(path));
    }
    const struct stat after = lstat_of(path);
    EXPECT_EQ(testing_support::read_file(path), "torn");
    EXPECT_TRUE(same_time(after.st_mtim, before.st_mtim));
    EXPECT_TRUE(same_time(after.st_ctim, before.st_ctim));

    // Once it is dealt with the file is written; a directory of such a name is no backup.
    fs::remove(backup);
    fs::create_directory(backup);
    EXPECT_TRUE(common::find_left_backup(path));
    ASSERT_TRUE(common::write_file(path, "new\n"));
    EXPECT_EQ(testing_support::read_file(path), "new\n");
  }
}

// A backup beside a file that a writer holds locked is that writer's, still at work: a look
// made meanwhile (a second run's, --diff's) does not take it for one an interrupted run left.
TEST(WriteFile, ABackupOfAWriteStillAtWorkIsNotLeft) {
  TempDir dir;
  const std::string path = dir / "a.rs";
  testing_support::write_file(path, "old\n");
  testing_support::write_file(dir / ".a.rs.0123456789abcdef.backup", "old\n");
  const int writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  EXPECT_TRUE(common::find_left_backup(path));
  ::close(writer);
  EXPECT_FALSE(common::find_left_backup(path));
}

// In the temporary directory, which others share, only a backup of this file (device and
// inode) and of this user counts: another user's file of that name cannot stop the write.
TEST(WriteFile, OnlyThisUsersBackupOfThisFileInTheTemporaryDirectoryStopsTheWrite) {
  TempDir dir;
  TempDir temp;
  ScopedTmpdir tmpdir(temp.path());
  const std::string path = dir / "a.rs";
  testing_support::write_file(path, "old\n");
  testing_support::write_file(dir / "b.rs", "other\n");
  testing_support::write_file(temp / temp_backup_name(dir / "b.rs"), "b's backup\n");
  testing_support::write_file(temp / temp_backup_name(path, ::geteuid() + 1), "another's\n");
  if (testing_support::is_root()) {
    const std::string forged = temp / temp_backup_name(path);
    testing_support::write_file(forged, "forged\n");
    ASSERT_EQ(::chown(forged.c_str(), 65534, 65534), 0);
  }
  EXPECT_TRUE(common::find_left_backup(path));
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

}  // namespace
