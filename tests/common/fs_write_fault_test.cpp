#include "fs_write_support.hpp"

namespace {

using namespace fs_write_testing;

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
  // What the error names where no backup could be made: the target, or the temporary
  // directory where that folder itself refused the backup.
  enum Names { Nothing, Target, Folder } names = Nothing;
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
    const std::string named[] = {"", path, temp.path()};
    EXPECT_EQ(written.error().path(), named[c.names]);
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
     InPlaceCase::None, true, InPlaceCase::Folder},
    {"no_descriptor_for_a_backup", [](auto& f) { f.fail(kNewFile, EMFILE); }, 5000, EMFILE,
     InPlaceCase::None, true, InPlaceCase::Target},
    {"copy_into_the_backup_fails", [](auto& f) { f.fail(from(on(Call::Pread, "a.rs")), EIO); },
     5000, EIO, InPlaceCase::None, true, InPlaceCase::Target},
    {"fsync_of_the_backup_fails", [](auto& f) { f.fail(from(on_new_file(Call::Fsync)), EIO); },
     5000, EIO, InPlaceCase::None, true, InPlaceCase::Target},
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
     InPlaceCase::None, true, InPlaceCase::Folder},
    {"fsync_of_the_named_backup_fails",
     [](auto& f) { f.fail(kNewFile, EOPNOTSUPP).fail(from(on_temp(Call::Fsync)), EIO); }, 5000, EIO,
     InPlaceCase::None, true, InPlaceCase::Target},
    {"backup_not_given_its_name",
     [](auto& f) { f.fail(kNewFile, EOPNOTSUPP).fail(from(kBackupName(Call::Renameat)), EIO); },
     5000, EIO, InPlaceCase::None, true, InPlaceCase::Target},
};

INSTANTIATE_TEST_SUITE_P(WriteFile, InPlaceFault, testing::ValuesIn(kInPlaceFaults),
                         [](const auto& info) { return std::string(info.param.name); });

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

}  // namespace

namespace {

// A failed re-read of the old bytes, before the rename, after the exchange or before the
// write in place, is that error, never the changed-file error: only a difference of bytes
// is a change. The file keeps its old content and nothing is left beside it.
TEST(WriteFile, AFailedReReadOfTheOldBytesIsItsOwnError) {
  struct Case {
    const char* name;
    bool linked;
    // The pread of the target that fails: the first compares the old bytes with the new
    // (the same length), and an in-place write copies them into its backup in two.
    int nth;
  };
  for (const Case& c : {Case{"before_the_rename", false, 2}, Case{"after_the_exchange", false, 3},
                        Case{"before_the_write_in_place", true, 4}}) {
    for (int error : {ENOMEM, EIO}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(error));
      TempDir dir;
      const std::string path = dir / "a.rs";
      testing_support::write_file(path, "old text\n");
      if (c.linked) fs::create_hard_link(path, dir / "b.rs");
      FaultySystemCalls fake;
      // Read within the second of its times, whole seconds: too recent to tell, so the bytes
      // are compared.
      fake.freeze_times({1'700'000'000, 0}, {1'700'000'000, 500'000'000});
      fake.fail(on(Call::Pread, "a.rs", c.nth), error);
      const common::FsResult<void> written = upper_case(path, fake);
      EXPECT_TRUE(fake.all_faults_hit());
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), FsError::os(error));
      EXPECT_EQ(testing_support::read_file(path), "old text\n");
      EXPECT_EQ(names_in(dir.path()), c.linked ? "a.rs b.rs " : "a.rs ");
    }
  }
}

// A temporary directory that is no folder to put a backup in is named, with its own error,
// where the target's own folder takes no backup either.
TEST(WriteFile, AnOddTemporaryDirectoryIsNamedWithItsOwnError) {
  TempDir dir;
  TempDir other;
  testing_support::write_file(other / "file", "");
  fs::create_symlink(other / "loop", other / "loop");
  fs::create_directory(other / "closed");
  struct Case {
    std::string tmpdir;
    int error;
  };
  for (const Case& c : {Case{"/nonexistent/dir", ENOENT}, Case{other / "file", ENOTDIR},
                        Case{other / "loop", ELOOP}, Case{other / "closed", EACCES}}) {
    SCOPED_TRACE(c.tmpdir);
    const std::string path = dir / "a.rs";
    testing_support::write_file(path, "old\n");
    fs::create_hard_link(path, dir / "b.rs");
    ScopedTmpdir tmpdir(c.tmpdir);
    FaultySystemCalls fake;
    // The target's folder refuses the backup; a folder without search permission is the
    // fake's, as root searches every folder.
    fake.fail(on_new_file(Call::Openat), EPERM);
    if (c.error == EACCES) {
      fake.fail(from({.call = Call::Openat, .name = "closed", .open_flags = O_DIRECTORY}), EACCES);
    }
    common::FsResult<void> written;
    {
      common::ScopedSystemCalls scope(fake);
      written = common::write_file(path, "new\n");
    }
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), FsError::os(c.error).with_path(c.tmpdir));
    EXPECT_EQ(testing_support::read_file(path), "old\n");
    fs::remove(dir / "b.rs");
  }
}

}  // namespace
