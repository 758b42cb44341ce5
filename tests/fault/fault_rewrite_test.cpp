// What a kill or a full file system leaves of a large file that buildmend rewrites, and a
// file larger than the memory limit that notesweep scans.
#include "fault_support.hpp"

namespace {

using namespace fault_testing;

// A large file that buildmend rewrites, for the tests that stop or starve it midway.
class LargeRewrite : public testing::Test {
 protected:
  static constexpr const char* kPath = "vm-core/src/event_store/postgres_event_store.rs";

  std::string target() const { return ws / kPath; }
  std::string dir() const { return fs::path(target()).parent_path(); }

  // Puts `content` into the target where it stands, keeping its inode and names.
  void put(const std::string& content) const {
    std::ofstream out(target(), std::ios::binary | std::ios::trunc);
    out << content;
  }

  // What buildmend makes of `content`.
  static std::string rewritten(const std::string& content) {
    TempDir copy;
    testing_support::write_file(copy / kPath, content);
    testing_support::run_tool("buildmend", copy / "vm-core");
    return testing_support::read_file(copy / kPath);
  }

  TempDir ws;
  TempDir tmp;  // TMPDIR of the runs
};

// Kills buildmend at seeded random moments of its rewrite. After each kill the target holds
// the old content or the new, byte for byte, or else the old content is in a backup beside
// it; the rename path leaves no temporary file.
TEST_F(LargeRewrite, AKillAtAnyMomentLosesNothing) {
  const std::string old_content = repeated("    let rows = sqlx::query(\"SELECT 1\");\n", 100000);
  const std::string new_content = rewritten(old_content);
  ASSERT_NE(new_content, old_content);
  testing_support::write_file(target(), old_content);
  // The length of a whole run sets the range of the moments.
  auto t0 = std::chrono::steady_clock::now();
  wait_for(launch("buildmend", ws / "vm-core", {.tmpdir = tmp.path()}));
  const auto whole =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  ASSERT_EQ(testing_support::read_file(target()), new_content);

  // One moment in each tenth of the run, so that the end, where the writing is, gets its share.
  constexpr int kTrials = 10;
  std::mt19937 random(20261221);
  std::uniform_real_distribution<double> within(0, 1);
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "in place (hard-linked target)" : "rename path");
    if (linked) fs::create_hard_link(target(), target() + ".link");
    for (int trial = 0; trial < kTrials; ++trial) {
      put(old_content);
      const auto at = static_cast<long>((trial + within(random)) * whole / kTrials);
      SCOPED_TRACE("killed after " + std::to_string(at) + " us");
      pid_t pid = launch("buildmend", ws / "vm-core", {.tmpdir = tmp.path()});
      std::this_thread::sleep_for(std::chrono::microseconds(at));
      ::kill(pid, SIGKILL);
      wait_for(pid);

      const std::string now = testing_support::read_file(target());
      std::vector<std::string> backups;
      for (const std::string& name : names_in(dir())) {
        if (name.ends_with(".backup")) backups.push_back(dir() + "/" + name);
      }
      if (now != old_content && now != new_content) {
        bool kept = false;
        for (const std::string& b : backups) kept |= testing_support::read_file(b) == old_content;
        EXPECT_TRUE(kept) << "torn target (" << now.size() << " bytes) and no whole backup";
      }
      std::vector<std::string> expected = {"postgres_event_store.rs"};
      if (linked) expected.push_back("postgres_event_store.rs.link");
      for (const std::string& b : backups) {
        // A backup is debris only on the in-place path, where it is what a kill may leave.
        EXPECT_TRUE(linked) << b;
        fs::remove(b);
      }
      // A temporary file is what the next run removes.
      std::vector<std::string> names = names_in(dir());
      std::erase_if(names, [](const std::string& name) { return name.ends_with(".tmp"); });
      EXPECT_EQ(names, expected);
      EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
    // A whole run (which stops at the next file of the table, missing here) removes them.
    put(old_content);
    wait_for(launch("buildmend", ws / "vm-core", {.tmpdir = tmp.path()}));
    EXPECT_EQ(testing_support::read_file(target()), new_content);
    EXPECT_EQ(names_in(dir()).size(), linked ? 2u : 1u);
  }
}

// Reads inotify events from `events` until one whose name ends with `suffix` (any, where
// `suffix` is empty); false where the descriptor fails first.
bool await_event(int events, std::string_view suffix) {
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(events, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      const std::string_view name = event->len ? std::string_view(event->name) : "";
      if (name.ends_with(suffix)) return true;
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
}

// Kills buildmend in a folder that takes no backup (append-only), so that the backup of its
// hard-linked target goes to the temporary directory: once the backup is there, and once the
// first byte of the target is overwritten. The next run, --diff and --check each stop with
// the leftover-backup error naming it, and rewrite nothing.
TEST_F(LargeRewrite, AKillWhileTheBackupIsInTheTemporaryDirectoryStopsTheNextRuns) {
  if (!testing_support::is_root()) GTEST_SKIP() << "chattr +a needs root";
  const std::string old_content = repeated("    let rows = sqlx::query(\"SELECT 1\");\n", 100000);
  for (bool at_the_first_write : {false, true}) {
    SCOPED_TRACE(at_the_first_write ? "killed at the first write" : "killed once backed up");
    testing_support::write_file(target(), old_content);
    fs::create_hard_link(target(), target() + ".link");
    // The kill follows the event, but a loaded machine may let the run go on to its end
    // before it lands: then the moment was missed (the backup gone) and is tried again.
    constexpr int kTries = 20;
    bool killed = false;
    for (int attempt = 0; attempt < kTries && !killed; ++attempt) {
      if (attempt > 0) put(old_content);
      AppendOnly append_only(dir());
      if (!append_only.set()) GTEST_SKIP() << "this file system takes no append-only flag";
      // The moment is the event itself, not a time: inotify says when it came.
      const int events = ::inotify_init1(IN_CLOEXEC);
      ASSERT_GE(events, 0);
      ASSERT_GE(at_the_first_write ? ::inotify_add_watch(events, target().c_str(), IN_MODIFY)
                                   : ::inotify_add_watch(events, tmp.path().c_str(), IN_CREATE),
                0);
      const pid_t pid = launch("buildmend", ws / "vm-core", {.tmpdir = tmp.path()});
      // A sanitizer's runtime makes files of its own there: the one awaited is the backup.
      ASSERT_TRUE(await_event(events, at_the_first_write ? "" : ".backup"));
      ::kill(pid, SIGKILL);
      killed = wait_for(pid) == 128 + SIGKILL && !names_in(tmp.path()).empty();
      ::close(events);
    }
    ASSERT_TRUE(killed) << "each of " << kTries << " runs got past the moment before its kill";
    std::vector<std::string> left = names_in(tmp.path());
    ASSERT_EQ(left.size(), 1u);
    const std::string backup = tmp / left[0];
    ASSERT_TRUE(backup.ends_with(".backup")) << backup;
    EXPECT_EQ(testing_support::read_file(backup), old_content);
    const std::string held = testing_support::read_file(target());
    for (const char* mode : {"", "--diff", "--check"}) {
      SCOPED_TRACE(mode);
      TempDir scratch;
      Launch how{.err = scratch / "err", .tmpdir = tmp.path()};
      if (*mode != '\0') how.args = {mode};
      EXPECT_EQ(wait_for(launch("buildmend", ws / "vm-core", how)), 1);
      const std::string err = testing_support::read_file(scratch / "err");
      EXPECT_NE(err.find("path: \"" + backup + "\" }\n"), std::string::npos) << err;
      EXPECT_EQ(testing_support::read_file(target()), held);
    }
    fs::remove(backup);
    fs::remove(target() + ".link");
  }
}

// On a nearly full file system a rewrite that does not fit fails with the error of a full
// disk and leaves the old content whole: a plain target (replaced by a new file), a
// hard-linked one and a sparse hard-linked one (written in place, where the room for the
// holes is reserved with the rest before the first byte is overwritten).
TEST_F(LargeRewrite, ARewriteThatDoesNotFitLeavesTheOldContentWhole) {
  if (!testing_support::is_root()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string triggers = repeated("    let rows = sqlx::query(\"SELECT 1\");\n", 1000);
  // Few triggers and a long hole: the new text is longer by far less than the free room,
  // but writing it over the hole needs far more.
  const std::string few = repeated("    let rows = sqlx::query(\"SELECT 1\");\n", 20);
  struct Case {
    const char* name;
    bool linked;
    bool sparse;
  };
  for (const Case& c : {Case{"plain", false, false}, Case{"hard-linked", true, false},
                        Case{"sparse hard-linked", true, true}}) {
    SCOPED_TRACE(c.name);
    testing_support::make_dirs(dir());
    SmallTmpfs small(dir(), "1m");
    if (!small.mounted()) GTEST_SKIP() << "this machine does not let the tests mount a tmpfs";
    if (c.sparse) {
      testing_support::write_file(target(), few);
      ASSERT_EQ(::truncate(target().c_str(), 600 * 1024), 0);
    } else {
      testing_support::write_file(target(), triggers);
    }
    if (c.linked) fs::create_hard_link(target(), target() + ".link");
    testing_support::fill_leaving(dir(), 16 * 1024);
    const std::string old_content = testing_support::read_file(target());
    const std::vector<std::string> names = names_in(dir());

    TempDir scratch;
    pid_t pid = launch("buildmend", ws / "vm-core", {.err = scratch / "err", .tmpdir = tmp.path()});
    EXPECT_EQ(wait_for(pid), 1);
    EXPECT_EQ(testing_support::read_file(scratch / "err"), kStorageFull);
    EXPECT_EQ(testing_support::read_file(target()), old_content);
    EXPECT_EQ(names_in(dir()), names);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
}

TEST_F(LargeRewrite, NoRoomForABackupLeavesTheFileWholeAndNamesIt) {
  if (!testing_support::is_root()) GTEST_SKIP() << "mounting a tmpfs needs root";
  testing_support::make_dirs(dir());
  SmallTmpfs small(dir(), "1m");
  if (!small.mounted()) GTEST_SKIP() << "this machine does not let the tests mount a tmpfs";
  testing_support::write_file(target(),
                              repeated("    let rows = sqlx::query(\"SELECT 1\");\n", 8000));
  fs::create_hard_link(target(), target() + ".link");
  testing_support::make_dirs(dir() + "/tmp");  // TMPDIR on the same full file system
  testing_support::fill_leaving(dir(), 16 * 1024);
  const std::string old_content = testing_support::read_file(target());
  const std::vector<std::string> names = names_in(dir());

  TempDir scratch;
  pid_t pid =
      launch("buildmend", ws / "vm-core", {.err = scratch / "err", .tmpdir = dir() + "/tmp"});
  EXPECT_EQ(testing_support::wait_within(pid, 30), 1);
  EXPECT_EQ(testing_support::read_file(scratch / "err"),
            "Error: Os { code: 28, kind: StorageFull, message: \"No space left on device\", path: "
            "\"src/event_store/postgres_event_store.rs\" }\n");
  EXPECT_EQ(testing_support::read_file(target()), old_content);
  EXPECT_EQ(names_in(dir()), names);
  EXPECT_TRUE(fs::is_empty(dir() + "/tmp"));
}

// Without fallocate (ext2), room for a longer in-place text is taken by writing its part
// beyond the old end first: on a full disk that fails while the old content is whole, and
// the error is that of a full disk, with no backup left to name.
TEST_F(LargeRewrite, WithoutFallocateARewriteThatDoesNotFitLeavesTheOldContentWhole) {
  if (!testing_support::is_root()) GTEST_SKIP() << "mounting a file system needs root";
  testing_support::make_dirs(dir());
  TempDir image;
  testing_support::Ext2Image ext2(image / "ext2.img", dir(), 2048);
  if (!ext2.mounted()) GTEST_SKIP() << "no ext2 image could be made and mounted here";
  testing_support::write_file(target(),
                              repeated("    let rows = sqlx::query(\"SELECT 1\");\n", 1000));
  fs::create_hard_link(target(), target() + ".link");
  testing_support::fill_leaving(dir(), 16 * 1024);
  const std::string old_content = testing_support::read_file(target());
  const std::vector<std::string> names = names_in(dir());

  TempDir scratch;
  pid_t pid = launch("buildmend", ws / "vm-core", {.err = scratch / "err", .tmpdir = tmp.path()});
  EXPECT_EQ(testing_support::wait_within(pid, 30), 1);
  EXPECT_EQ(testing_support::read_file(scratch / "err"), kStorageFull);
  EXPECT_EQ(testing_support::read_file(target()), old_content);
  EXPECT_EQ(names_in(dir()), names);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// A file far beyond the size read whole (a sparse one here) is scanned a window at a time:
// under a memory limit below its size the scan finds every marker on its line, one across
// the end of a window too, where reading it whole would run out of memory.
TEST(LargeScan, AFileLargerThanTheMemoryLimitIsScannedWhole) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limits";
  TempDir ws;
  testing_support::make_dirs(ws / "tools");
  const std::string big = ws / "src/big.rs";
  testing_support::write_file(big, "// TODO: at the start\n");
  constexpr off_t kMiB = off_t{1} << 20;
  constexpr off_t kSize = 320 * kMiB;
  {
    const int fd = ::open(big.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A line feed every MiB; one marker across the end of the first window, one at the end.
    for (off_t at = kMiB; at < kSize; at += kMiB) ASSERT_EQ(::pwrite(fd, "\n", 1, at), 1);
    const std::string across = "\n// FIXME: across a window\n";
    ASSERT_EQ(::pwrite(fd, across.data(), across.size(), 64 * kMiB - 6),
              static_cast<ssize_t>(across.size()));
    const std::string last = "\n// BUG: at the end\n";
    ASSERT_EQ(::pwrite(fd, last.data(), last.size(), kSize), static_cast<ssize_t>(last.size()));
    ::close(fd);
  }
  RunOptions options;
  options.address_space_limit = 200 * kMiB;
  const auto result = testing_support::run_tool("notesweep", ws / "tools",
                                                {"--format", "json", "--output", "-"}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  // Line 1, a line ending at each MiB up to 63 and the one ending before the marker; the line
  // feed at 64 MiB is overwritten by the marker's line.
  for (const char* found : {"\"line\": 1,", "\"line\": 66,", "\"line\": 323,"}) {
    EXPECT_NE(result.out.find(found), std::string::npos) << found << "\n" << result.out;
  }
  EXPECT_NE(result.out.find("\"total\": 3"), std::string::npos) << result.out;
}

}  // namespace
