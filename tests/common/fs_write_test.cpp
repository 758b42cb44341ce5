/*
 * Runs the safe write against real files and checks both the returned error and what is left on
 * disk: content, names, inode, mode, times, ACL and attributes. Two ways of writing recur. A plain
 * file is replaced by a new one and gets a new inode, while a file with a second hard link is
 * written in place and keeps its inode, so many tests loop over `linked`. Each test works in its
 * own temporary directory. Permission tests run in a forked child, which can give up root for good
 * and reports through its exit status.
 */
#include "fs_write_support.hpp"

namespace {

using namespace fs_write_testing;

TEST(WriteFile, CreatesAndReplacesWholeFilesLeavingNoTemporaryFile) {
  TempDir dir;
  std::string path = dir / "out.md";
  ASSERT_TRUE(common::write_file(path, "first, a longer text\n"));
  // The mask can only be read by setting it, so it is set to 0 and put back by the next call. With
  // a mask of 022 the expected mode is 0666 & ~022 = 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(path).permissions(), static_cast<fs::perms>(0666 & ~mask));

  ::chmod(path.c_str(), 0640);
  // Mode 0640 is not what a new file would get under a mask of 022, so a replacement that forgot
  // to copy the mode would show. The text is shorter than the first one, so a tail left over from
  // the old content would show too.
  ASSERT_TRUE(common::write_file(path, "short\n"));
  EXPECT_EQ(testing_support::read_file(path), "short\n");
  EXPECT_EQ(fs::status(path).permissions(), static_cast<fs::perms>(0640));

  // Empty content must leave an empty file, not remove it. The listing after it covers the three
  // writes above.
  ASSERT_TRUE(common::write_file(path, ""));
  EXPECT_EQ(testing_support::read_file(path), "");
  EXPECT_EQ(names_in(dir.path()), "out.md ");
}

TEST(WriteFile, WritesThroughSymbolicLinks) {
  TempDir dir;
  fs::create_directory(dir / "real");
  testing_support::write_file(dir / "real/target.rs", "old\n");
  // Relative targets are resolved from the directory of the link: chain.rs leads to link.rs, which
  // leads to real/target.rs. The write must land at the end of the chain and leave both links as
  // links.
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

  // A link that names itself never resolves, so the error must be ELOOP and not an endless walk.
  fs::create_symlink("loop", dir / "loop");
  EXPECT_EQ(common::write_file(dir / "loop", "x").error(), FsError::os(ELOOP));
}

TEST(WriteFile, KeepsEveryNameOfAHardLinkedFile) {
  TempDir dir;
  testing_support::write_file(dir / "a.rs", "old\n");
  fs::create_hard_link(dir / "a.rs", dir / "b.rs");
  // Written through one name and read through the other: a rename over a.rs would leave b.rs with
  // the old bytes and a link count of 1.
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
  // A regular file used as a directory gives ENOTDIR, unlike the missing directory above, which
  // gives ENOENT.
  testing_support::write_file(dir / "file", "");
  EXPECT_EQ(common::write_file(dir / "file/out.rs", "x").error(), FsError::os(ENOTDIR));
  // Compares the lengths of the listings, so a temporary file left by one of the refused writes
  // would make this one longer.
  EXPECT_EQ(names_in(dir.path()).size(), std::string("TODO_RESOLUTION_REPORT.md file ").size());
}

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
    // The inode stays the same exactly when the file is linked. For the plain file the ACL, mode
    // and attribute checked below therefore sit on a new inode, which had to be given them.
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
  // The default ACL is set after plain.rs exists, so that file has no inherited entries, while a
  // file created here from now on does. A replacement made in this directory must shed them again.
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
  // Root ignores permission bits, so the child drops to an unprivileged id; the group goes first,
  // because after setuid it could no longer be changed. Exit status 0 is success, a failed first
  // write returns its errno, and 97 to 99 mark the other failures.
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
    // The change time is compared as well, because a program cannot set it back: a rewrite that
    // restored the modification time would still be seen.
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

TEST(WriteFile, AFifoIsWrittenOnlyWhileItHasAReaderAndNeverWaitedFor) {
  TempDir dir;
  const std::string pipe = dir / "pipe.md";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // A non-blocking open for writing fails with ENXIO on a FIFO that has no reader, where a
  // blocking one would hang the test.
  EXPECT_EQ(common::write_file(pipe, "x").error(), FsError::os(ENXIO));
  EXPECT_EQ(common::probe_write_target(pipe).error(), FsError::os(ENXIO));
  // The reader is non-blocking too, so this open returns without a writer. The few bytes written
  // next fit into the pipe's buffer, which lets one thread write first and read afterwards.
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
  // The directory is open to all, so a rename over the file would succeed for the unprivileged
  // child. The EACCES expected for changed content must come from the file's own mode 0444, while
  // the same content passes through both functions.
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
      // The trace shows the mode in decimal: 06754 appears as 3564 and 01644 as 932.
      SCOPED_TRACE(std::to_string(mode) + (linked ? " in place" : " renamed"));
      const std::string path = dir / (linked ? "linked.rs" : "plain.rs");
      testing_support::write_file(path, "old\n");
      // The second mode reuses the files of the first, and creating a link that already exists
      // would throw.
      if (linked && !fs::exists(path + ".other")) fs::create_hard_link(path, path + ".other");
      // The owner is set before the mode, since a change of owner can clear the set-ID bits.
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
  // Without `from` a fault hits one call: the second open of f fails and the third works. With it
  // the fault stays, so the fsyncs of g fail from the second on, through whichever descriptor they
  // come. The hook runs at the first fsync of f alone, which is why `hooked` ends at 1.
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
  // The failed open counts as well: g, f, g, the refused f, and f again make 5.
  EXPECT_EQ(fake.count(Call::Openat), 5);
  EXPECT_TRUE(fake.all_faults_hit());
  for (int fd : {g1, f1, g2, f3}) calls.close(fd);
}

// Cut at uneven places, some pieces empty, one piece across the compare's 1 MiB chunk.
std::vector<std::string_view> cut(std::string_view text) {
  std::vector<std::string_view> pieces;
  // The steps run 1, 10, 73, 514, 3601, 25210, 176473, 1235314. In a 3 MiB text the last of these
  // covers the bytes from 205882 to 1441196 and so crosses the 1 MiB mark at 1048576.
  for (std::size_t at = 0, step = 1; at < text.size(); step = step * 7 % 1500007 + 3) {
    const std::size_t size = std::min(step, text.size() - at);
    pieces.push_back(text.substr(at, size));
    if (step % 3 == 0) pieces.push_back({});
    at += size;
  }
  // The closing empty piece also means that an empty text gives one piece, not an empty list.
  pieces.push_back({});
  return pieces;
}

std::string bytes_of(std::size_t size, char last) {
  std::string text(size, 'x');
  // Since 31 % 26 is 5, the letters go a, f, k, p and repeat after 26 bytes. Two texts of one size
  // differ in their last byte alone, so a comparison that stops early would take them for equal.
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
  // In the longer case the old end, 100001, lies inside the piece that covers the bytes from 29409
  // to 205882, so that piece has to be split there. An old size of 0 means that no file exists
  // beforehand.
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
      // The fake is in force for this first write only; the repeated and the changed write below
      // run outside its scope.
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
