// Runs of every writing tool on a copy of the sample workspace: second runs, runs at once,
// and runs under tight limits.
#include "fault_support.hpp"

namespace {

using namespace fault_testing;

class SampleWorkspace : public testing::Test {
 protected:
  SampleWorkspace() { fs::copy(SAMPLE_WORKSPACE, ws.path(), fs::copy_options::recursive); }
  Tree files() const { return testing_support::snapshot(ws.path()); }
  TempDir ws;
};

// Every tool that writes, and the directory of the sample it runs in.
struct Writer {
  const char* tool;
  const char* run_dir;
};
constexpr Writer kWriters[] = {
    {"notesweep", "tools"},   {"isaforge", "tools"},    {"irforge", "tools"},
    {"armsketch", "tools"},   {"buildmend", "vm-core"}, {"gatemend", "vm-core"},
    {"parsemend", "vm-core"}, {"stubfill", "tools"},
};

struct Identity {
  ino_t inode;
  struct timespec mtime;
  struct timespec ctime;
  bool operator==(const Identity& o) const {
    return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

std::map<std::string, Identity> identities(const std::string& dir) {
  std::map<std::string, Identity> ids;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      ids[e.path().lexically_relative(dir).string()] = {st.st_ino, st.st_mtim, st.st_ctim};
    }
  }
  return ids;
}

TEST_F(SampleWorkspace, ASecondRunTouchesNoFileWhoseBytesItLeavesAsTheyWere) {
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.tool);
    ASSERT_EQ(testing_support::wait_within(launch(w.tool, ws / w.run_dir), 30), 0);
    const Tree before = files();
    const auto ids = identities(ws.path());
    ASSERT_EQ(testing_support::wait_within(launch(w.tool, ws / w.run_dir), 30), 0);
    const Tree after = files();
    const auto ids_after = identities(ws.path());
    for (const auto& [path, bytes] : before) {
      auto now = after.find(path);
      if (now == after.end() || now->second != bytes) continue;
      EXPECT_TRUE(ids.at(path) == ids_after.at(path)) << path;
    }
  }
}

// Two runs at once give what two runs one after the other give: gatemend adds one more
// gate per run, so a lost run shows. A large file makes the runs overlap.
TEST_F(SampleWorkspace, TwoRunsAtOnceGiveWhatTwoRunsInSequenceGive) {
  const std::string big = "vm-core/src/event_store/postgres_event_store.rs";
  std::ofstream(ws / big, std::ios::app)
      << repeated("    let v = serde_json::to_value(&e)?;\n", 20000);
  TempDir sequential;
  fs::copy(ws.path(), sequential.path(), fs::copy_options::recursive);
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(testing_support::wait_within(launch("gatemend", sequential / "vm-core"), 60), 0);
  }
  const Tree expected = testing_support::snapshot(sequential.path());
  for (bool linked : {false, true}) {
    for (int trial = 0; trial < 4; ++trial) {
      SCOPED_TRACE(std::string(linked ? "hard-linked" : "plain") + ", trial " +
                   std::to_string(trial));
      TempDir copy;
      fs::copy(ws.path(), copy.path(), fs::copy_options::recursive);
      TempDir links;  // second names outside the workspace, so that the trees compare
      if (linked) {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(copy / "vm-core/src")) {
          if (e.is_regular_file()) fs::create_hard_link(e.path(), links / std::to_string(n++));
        }
      }
      TempDir scratch;
      const pid_t first = launch("gatemend", copy / "vm-core", {.err = scratch / "err1"});
      const pid_t second = launch("gatemend", copy / "vm-core", {.err = scratch / "err2"});
      EXPECT_EQ(testing_support::wait_within(first, 60), 0)
          << testing_support::read_file(scratch / "err1");
      EXPECT_EQ(testing_support::wait_within(second, 60), 0)
          << testing_support::read_file(scratch / "err2");
      EXPECT_TRUE(testing_support::snapshot(copy.path()) == expected);
    }
  }
}

// Under a small open-file limit a run either does its whole job or stops with an error;
// no file is torn, none is left beside them.
TEST_F(SampleWorkspace, ASmallOpenFileLimitGivesAnErrorAndWholeFiles) {
  const Tree input = files();
  TempDir done;
  fs::copy(ws.path(), done.path(), fs::copy_options::recursive);
  ASSERT_EQ(testing_support::wait_within(launch("buildmend", done / "vm-core"), 30), 0);
  const Tree repaired = testing_support::snapshot(done.path());
  bool refused = false;
  for (bool linked : {false, true}) {
    for (rlim_t limit : {5, 6, 8}) {  // below 5 a sanitizer itself runs short
      SCOPED_TRACE(std::string(linked ? "hard-linked" : "plain") + ", limit " +
                   std::to_string(limit));
      TempDir copy;
      fs::copy(ws.path(), copy.path(), fs::copy_options::recursive);
      TempDir links;
      if (linked) {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(copy / "vm-core/src")) {
          if (e.is_regular_file()) fs::create_hard_link(e.path(), links / std::to_string(n++));
        }
      }
      TempDir scratch;
      const int status = testing_support::wait_within(
          launch("buildmend", copy / "vm-core", {.err = scratch / "err", .open_files = limit}), 30);
      const std::string err = testing_support::read_file(scratch / "err");
      const Tree now = testing_support::snapshot(copy.path());
      if (status == 0) {
        EXPECT_TRUE(now == repaired);
      } else {
        refused = true;
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(err.starts_with("Error: Os { code: 24, kind: ")) << err;
        ASSERT_EQ(now.size(), input.size());
        for (const auto& [path, bytes] : now) {
          EXPECT_TRUE(bytes == input.at(path) || bytes == repaired.at(path)) << path;
        }
      }
    }
  }
  EXPECT_TRUE(refused);
}

// A FIFO at the path a tool writes: a run ends at once with ENXIO instead of waiting for a
// reader, and --diff reports it as the run does.
TEST_F(SampleWorkspace, AFifoTargetIsAnErrorAtOnceInARunAndInADiff) {
  struct Case {
    const char* tool;
    const char* path;  // in tools/
    bool previews;     // takes --diff
  };
  for (const Case& c : {Case{"notesweep", "TODO_RESOLUTION_REPORT.md", false},
                        Case{"armsketch", "arm64_frontend_simple.rs", true},
                        Case{"isaforge", "arm64_frontend_generated.rs", true}}) {
    SCOPED_TRACE(c.tool);
    const std::string fifo = ws / ("tools/" + std::string(c.path));
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    TempDir scratch;
    const int status =
        testing_support::wait_within(launch(c.tool, ws / "tools", {.err = scratch / "run"}), 10);
    const std::string err = testing_support::read_file(scratch / "run");
    EXPECT_NE(status, -1) << "the run waited for a reader";
    EXPECT_NE(status, 0);
    EXPECT_TRUE(err.find("code: 6,") != std::string::npos ||
                err.find("(os error 6)") != std::string::npos)
        << err;
    if (c.previews) {
      const int diff_status = testing_support::wait_within(
          launch(c.tool, ws / "tools", {.args = {"--diff"}, .err = scratch / "diff"}), 10);
      EXPECT_NE(diff_status, -1);
      EXPECT_EQ(testing_support::read_file(scratch / "diff"), err);
    }
    fs::remove(fifo);
  }
}

// Sets and clears an inode flag (chattr +a) on a directory.

// Just above the smallest address-space limit at which a tool loads, its first allocations
// fail before the runtime has any memory to throw with: each tool still ends with the
// out-of-memory error and status 1, or does its job, never an abort.
TEST_F(SampleWorkspace, JustAboveTheSmallestWorkableMemoryLimitNoToolAborts) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limits";
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.tool);
    auto run_at = [&](rlim_t kib) {
      RunOptions options;
      options.address_space_limit = kib << 10;
      return testing_support::run_tool(w.tool, ws / w.run_dir, options);
    };
    // The smallest limit at which the loader gets the tool started (127 below it).
    rlim_t low = 1024;
    rlim_t high = 1 << 20;
    while (high - low > 4) {
      const rlim_t mid = (low + high) / 2;
      (run_at(mid).status == 127 ? low : high) = mid;
    }
    for (rlim_t kib = high; kib < high + 400; kib += 4) {
      const auto result = run_at(kib);
      SCOPED_TRACE(std::to_string(kib) + " KiB: status " + std::to_string(result.status) + ", " +
                   result.err);
      // 127: the loader gave up after all.
      EXPECT_TRUE(result.status == 0 || result.status == 1 || result.status == 127);
      if (result.status == 1) {
        EXPECT_TRUE(result.err.ends_with("Cannot allocate memory\" }\n") ||
                    result.err.ends_with("Cannot allocate memory (os error 12)\n"));
      }
    }
  }
}

}  // namespace
