#include "fs_write_support.hpp"

namespace {

using namespace fs_write_testing;

struct Interference {
  const char* name;
  bool linked;
  enum { Append, SwapForALink } what;
  bool at_every_try;
  // At the rename itself, after the check, rather than at the first file made.
  bool at_the_rename = false;
  // On a file system without RENAME_EXCHANGE, where the check before the plain rename is
  // all there is.
  bool no_exchange = false;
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
  if (c.no_exchange) fake.fail(on(Call::Renameat, "a.rs"), EINVAL);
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
    {"append_before_a_plain_rename", false, Interference::Append, false, false, true},
    {"link_swapped_in_before_the_rename", false, Interference::SwapForALink, false},
    {"link_swapped_in_before_the_in_place_write", true, Interference::SwapForALink, false},
};

INSTANTIATE_TEST_SUITE_P(UpdateFile, Interfered, testing::ValuesIn(kInterferences),
                         [](const auto& info) { return std::string(info.param.name); });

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
  const common::FsResult<void> written = upper_case(path, fake);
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
    const common::FsResult<void> written = upper_case(path, fake);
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
    // The child's standard error is a pipe: the notice it writes there once it waits for the
    // lock is the moment to go on.
    int notice[2];
    ASSERT_EQ(::pipe2(notice, O_CLOEXEC), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(held);  // a copy would hold the lock too
      ::dup2(notice[1], STDERR_FILENO);
      std::string text;
      std::string out;
      auto updated = common::update_file(path, text, {}, [&](std::string& t, std::size_t) {
        out = t + "second\n";
        return std::string_view(out);
      });
      ::_exit(updated ? 0 : 1);
    }
    ::close(notice[1]);
    std::string said;
    for (char c = 0; c != '\n' && ::read(notice[0], &c, 1) == 1;) said.push_back(c);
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
    EXPECT_EQ(said, "Waiting for another run to finish writing " + path + "\n");
    ::close(notice[0]);
  }
}

}  // namespace
