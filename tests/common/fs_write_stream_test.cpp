#include <optional>

#include "fs_write_support.hpp"

namespace {

using namespace fs_write_testing;

std::string bytes_of(std::size_t size, char first) {
  std::string text(size, first);
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + i % 7);
  return text;
}

common::FsResult<void> write_in_pieces(const std::string& path, std::string_view text,
                                       std::size_t piece) {
  common::PieceWrite write(path);
  for (std::size_t at = 0; at < text.size(); at += piece) write.add(text.substr(at, piece));
  return write.finish();
}

// The bytes as they come, compared with the old across the 1 MiB steps in which the old file
// is read and the kept content read back, on each way a file is written.
TEST(PieceWrite, WritesAndComparesAsAWriteOfTheWholeOnEveryPath) {
  struct Case {
    const char* name;
    bool linked;        // written in place, from the kept content
    bool no_fallocate;  // the new tail written first, from the old end on
    std::size_t old_size, new_size;
    std::size_t piece;
  };
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (const Case& c : {Case{"replaced_same_length", false, false, 3 * kMiB, 3 * kMiB, 65536},
                        Case{"replaced_longer", false, false, kMiB, 2 * kMiB + 5, 1000003},
                        Case{"replaced_by_nothing", false, false, 5000, 0, 1},
                        Case{"in_place_shorter", true, false, 3 * kMiB, 70000, 4096},
                        Case{"in_place_longer", true, true, 100001, 2 * kMiB + 5, 333333},
                        Case{"in_place_same_length", true, false, 2 * kMiB, 2 * kMiB, 4099},
                        Case{"new_file", false, false, 0, 5000, 7}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "report.md";
    const bool existed = c.old_size > 0;
    if (existed) {
      testing_support::write_file(path, bytes_of(c.old_size, 'a'));
      ::chmod(path.c_str(), 0640);
      ASSERT_EQ(::setxattr(path.c_str(), "user.origin", "kept", 4, 0), 0);
    }
    if (c.linked) fs::create_hard_link(path, dir / "other.md");
    const ino_t inode = inode_of(path);
    // Bytes that differ from the old in each piece's first byte and the last.
    const std::string text = bytes_of(c.new_size, 'b');
    FaultySystemCalls fake;
    if (c.no_fallocate) fake.fail(from(on(Call::Fallocate, "report.md")), EOPNOTSUPP);
    {
      common::ScopedSystemCalls scope(fake);
      ASSERT_TRUE(write_in_pieces(path, text, c.piece));
    }
    ASSERT_EQ(testing_support::read_file(path), text);
    EXPECT_EQ(fs::hard_link_count(path), c.linked ? 2u : 1u);
    if (existed) {
      EXPECT_EQ(inode_of(path) == inode, c.linked);
      EXPECT_EQ(lstat_of(path).st_mode & 07777, 0640u);
      EXPECT_EQ(attribute(path, "user.origin"), "kept");
    }

    // Under a lease the bytes that begin as the old are kept only from where they differ
    // (copied from the old file then); without, all of them as they come.
    std::string current = text;
    for (bool leased : {true, false}) {
      SCOPED_TRACE(leased ? "leased" : "without a lease");
      FaultySystemCalls no_lease;
      std::optional<common::ScopedSystemCalls> scope;
      if (!leased) scope.emplace(no_lease);
      // The same bytes again leave the file as it is, in any pieces.
      const struct stat before = lstat_of(path);
      ASSERT_TRUE(write_in_pieces(path, current, c.piece + 1));
      const struct stat after = lstat_of(path);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_TRUE(same_time(after.st_mtim, before.st_mtim));
      EXPECT_TRUE(same_time(after.st_ctim, before.st_ctim));
      // Bytes past the old end, one in the middle, the old content's start alone.
      std::string middle = current + "!";
      middle[middle.size() / 2] ^= 1;
      for (const std::string& next : {current + "!", middle, middle.substr(0, middle.size() / 3)}) {
        ASSERT_TRUE(write_in_pieces(path, next, c.piece));
        ASSERT_EQ(testing_support::read_file(path), next);
        current = next;
      }
      EXPECT_EQ(names_in(dir.path()), c.linked ? "other.md report.md " : "report.md ");
    }
  }
}

// Under the lease a file written in place takes the pieces straight, behind its backup: a
// full disk midway, or a write ended before its last piece, puts the old content back.
TEST(PieceWrite, AFileWrittenInPlaceAsThePiecesComeIsWholeAgainWhereTheyStop) {
  const std::string old_text = bytes_of(3 << 20, 'a');
  for (bool ended_early : {false, true}) {
    SCOPED_TRACE(ended_early ? "ended before its last piece" : "no room for the third piece");
    TempDir dir;
    const std::string path = dir / "report.md";
    testing_support::write_file(path, old_text);
    fs::create_hard_link(path, dir / "other.md");
    const std::string text = old_text.substr(0, 1000) + bytes_of(4 << 20, 'b');
    FaultySystemCalls fake;
    fake.grant_leases();
    if (!ended_early) fake.fail({.call = Call::Fallocate, .name = "report.md", .nth = 3}, ENOSPC);
    {
      common::ScopedSystemCalls scope(fake);
      common::PieceWrite write(path);
      for (std::size_t at = 0; at < (ended_early ? 3 << 20 : text.size()); at += 1 << 20) {
        write.add(std::string_view(text).substr(at, 1 << 20));
      }
      if (!ended_early) {
        EXPECT_EQ(write.finish().error(), FsError::os(ENOSPC));
      }
    }
    EXPECT_TRUE(fake.all_faults_hit());
    EXPECT_EQ(testing_support::read_file(path), old_text);
    EXPECT_EQ(fs::hard_link_count(path), 2u);
    EXPECT_EQ(names_in(dir.path()), "other.md report.md ");
  }
}

TEST(PieceWrite, AStreamGetsEachPieceAsItComes) {
  TempDir dir;
  const std::string pipe = dir / "pipe.md";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  {
    common::PieceWrite unread(pipe);
    unread.add("lost\n");
    EXPECT_EQ(unread.finish().error(), FsError::os(ENXIO));
  }
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  common::PieceWrite write(pipe);
  char got[32] = {};
  for (const std::string_view piece : {"first\n", "second\n"}) {
    write.add(piece);
    ASSERT_EQ(::read(reader, got, sizeof got), static_cast<ssize_t>(piece.size()));
    EXPECT_EQ(std::string_view(got, piece.size()), piece);
  }
  EXPECT_TRUE(write.finish());
  ::close(reader);
}

// Where the new content must be had again, it is read back from where its pieces went: a
// second try after another program's change gets the whole of it.
TEST(PieceWrite, ASecondTryAfterAChangeWritesTheWholeContentAgain) {
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place" : "replaced");
    TempDir dir;
    const std::string path = dir / "a.md";
    testing_support::write_file(path, "old\n");
    if (linked) fs::create_hard_link(path, dir / "b.md");
    FaultySystemCalls fake;
    // The exchange of a replace; the backup of a write in place, the file after the spool.
    Match at = linked ? on_new_file(Call::Openat) : on(Call::Renameat, "a.md");
    if (linked) at.nth = 2;
    fake.before(at, [&] { std::ofstream(path, std::ios::app) << "appended\n"; });
    const std::string text = bytes_of(3 << 20, 'n');
    common::FsResult<void> written;
    {
      common::ScopedSystemCalls scope(fake);
      written = write_in_pieces(path, text, 100000);
    }
    ASSERT_TRUE(written) << written.error().debug();
    EXPECT_TRUE(fake.all_faults_hit());
    EXPECT_EQ(testing_support::read_file(path), text);
    EXPECT_EQ(names_in(dir.path()), linked ? "a.md b.md " : "a.md ");
  }
}

// Where no file takes the pieces (no unnamed files here or in the temporary directory), they
// are held, and the write goes on as one of the whole.
TEST(PieceWrite, WithoutAFileForThePiecesTheyAreHeld) {
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place" : "replaced");
    TempDir dir;
    const std::string path = dir / "a.md";
    testing_support::write_file(path, "old\n");
    if (linked) fs::create_hard_link(path, dir / "b.md");
    FaultySystemCalls fake;
    fake.fail(from(on_new_file(Call::Openat)), EOPNOTSUPP);
    const std::string text = bytes_of(3 << 20, 'n');
    {
      common::ScopedSystemCalls scope(fake);
      ASSERT_TRUE(write_in_pieces(path, text, 100000));
    }
    EXPECT_EQ(testing_support::read_file(path), text);
    EXPECT_EQ(names_in(dir.path()), linked ? "a.md b.md " : "a.md ");
  }
}

TEST(PieceWrite, FailsAsAWriteOfTheWholeWouldAndLeavesTheOldContentWhole) {
  TempDir dir;
  const std::string plain = dir / "plain.md";
  const std::string linked = dir / "linked.md";
  testing_support::write_file(plain, "old plain\n");
  testing_support::write_file(linked, "old linked\n");
  fs::create_hard_link(linked, dir / "other.md");
  for (const std::string& path : {plain, linked, dir / "new.md"}) {
    const int code = in_child([&] {
      rlimit limit{100, 100};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      auto written = write_in_pieces(path, std::string(5000, 'x'), 64);
      return written ? 0 : written.error().code();
    });
    EXPECT_EQ(code, EFBIG) << path;
  }
  EXPECT_EQ(write_in_pieces(dir / "missing/new.md", "x", 1).error(), FsError::os(ENOENT));
  EXPECT_EQ(write_in_pieces(dir.path(), "x", 1).error(), FsError::os(EISDIR));
  EXPECT_EQ(testing_support::read_file(plain), "old plain\n");
  EXPECT_EQ(testing_support::read_file(linked), "old linked\n");

  // Ended without finish(), nothing is written.
  {
    common::PieceWrite dropped(plain);
    dropped.add("never\n");
  }
  {
    common::PieceWrite dropped(dir / "new.md");
    dropped.add("never\n");
  }
  EXPECT_EQ(testing_support::read_file(plain), "old plain\n");
  EXPECT_EQ(names_in(dir.path()), "linked.md other.md plain.md ");
}

}  // namespace
