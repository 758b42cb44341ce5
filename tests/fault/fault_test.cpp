// Fault injection on the built tools: each of the five tools that write a file is made to
// fail at its first write, or at the read before it, and must report the error the way
// every tool does while the files it was about to replace stay byte for byte as they were,
// with no temporary file left beside them. (A directory at the target path is covered by
// the repair tools' shared suite and by notesweep's own tests.) Also what a rewrite keeps of
// its target (ACL, attributes), and what a kill or a full file system leaves of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "file_metadata.hpp"
#include "scratch_mounts.hpp"
#include "workspace.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::acl_text;
using testing_support::attribute;
using testing_support::RunOptions;
using testing_support::SmallTmpfs;
using testing_support::TempDir;
using Tree = std::map<std::string, std::string>;

constexpr std::string_view kFileTooLarge =
    "Error: Os { code: 27, kind: FileTooLarge, message: \"File too large\" }\n";
constexpr std::string_view kPermissionDenied =
    "Error: Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }\n";
constexpr std::string_view kNotFound =
    "Error: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n";
constexpr std::string_view kStorageFull =
    "Error: Os { code: 28, kind: StorageFull, message: \"No space left on device\" }\n";

// The first file a tool writes, and a workspace in which that write has something to do.
struct Target {
  std::string tool;
  std::string run_dir;  // relative to the workspace
  std::string path;     // relative to the workspace
  std::string content;  // what the target holds before the run
  Tree others;          // further files the run needs
};

std::string repeated(std::string_view line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

const Target kTargets[] = {
    {"buildmend",
     "vm-core",
     "vm-core/src/event_store/postgres_event_store.rs",
     repeated("    let rows = sqlx::query(\"SELECT 1\");\n", 40),
     {}},
    {"gatemend",
     "vm-core",
     "vm-core/src/event_store/postgres_event_store.rs",
     repeated("    let v = serde_json::to_value(&e)?;\n", 40),
     {}},
    // The first file of parsemend's table is read and left as it is, and so never written.
    {"parsemend",
     "vm-core",
     "vm-core/src/debugger/call_stack_tracker.rs",
     repeated("#[cfg(feature = \"enhanced-debugging\")]\n        "
              "Self::new(CallStackBuilder::default(), 0)\n",
              40),
     {{"vm-core/src/event_store/postgres_event_store.rs", "    pool: sqlx::PgPool,\n"}}},
    {"stubfill",
     "vm-cli",
     "vm-engine-jit/src/performance_optimizer.rs",
     repeated("        // TODO: 实现缓存配置调整\n", 10),
     {}},
    {"notesweep",
     "tools",
     "tools/TODO_RESOLUTION_REPORT.md",
     "the previous report\n",
     {{"vm-core/src/lib.rs", repeated("// FIXME: handle the overflow\n", 30)}}},
};

// How a built tool is started by the tests below.
struct Launch {
  std::vector<std::string> args = {};
  std::string err = {};                   // standard error's file; /dev/null where empty
  std::string tmpdir = {};                // TMPDIR where set
  std::optional<rlim_t> open_files = {};  // RLIMIT_NOFILE
  // RLIMIT_FSIZE, with SIGXFSZ at its default, which kills.
  std::optional<rlim_t> file_size_limit = {};
  // Standard input and standard error closed, as `<&- 2>&-` leaves them.
  bool input_and_error_closed = false;
};

pid_t launch(std::string_view tool, const std::string& cwd, const Launch& how = {}) {
  const std::string binary = testing_support::tool_path(tool);
  std::vector<std::string> args = how.args;
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int null = ::open("/dev/null", O_RDWR);
    int err_fd =
        how.err.empty() ? null : ::open(how.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    // Only the three standard descriptors, whatever the test runner left open.
    ::close_range(3, ~0U, 0);
    if (how.input_and_error_closed) {
      ::close(STDIN_FILENO);
      ::close(STDERR_FILENO);
    }
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (!how.tmpdir.empty() && ::setenv("TMPDIR", how.tmpdir.c_str(), 1) != 0) ::_exit(126);
    if (how.open_files) {
      rlimit limit{*how.open_files, *how.open_files};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    }
    ::signal(SIGXFSZ, SIG_DFL);
    if (how.file_size_limit) {
      rlimit limit{*how.file_size_limit, *how.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Exit status, or 128 + signal.
int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Names in a directory, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void PrintTo(const Target& target, std::ostream* os) { *os << target.tool; }
std::string target_name(const testing::TestParamInfo<Target>& info) { return info.param.tool; }

class Fault : public testing::TestWithParam<Target> {
 protected:
  Fault() {
    const Target& t = GetParam();
    testing_support::make_dirs(ws / t.run_dir);
    testing_support::write_file(ws / t.path, t.content);
    for (const auto& [path, content] : t.others) testing_support::write_file(ws / path, content);
  }

  testing_support::RunResult run(const RunOptions& options = {}) const {
    return testing_support::run_tool(GetParam().tool, ws / GetParam().run_dir, options);
  }
  std::string target() const { return ws / GetParam().path; }
  Tree files() const { return testing_support::snapshot(ws.path()); }

  // What the tool writes first, from a run on a copy of the workspace.
  std::string output() const {
    TempDir copy;
    fs::copy(ws.path(), copy.path(), fs::copy_options::recursive);
    testing_support::run_tool(GetParam().tool, copy / GetParam().run_dir);
    return testing_support::read_file(copy / GetParam().path);
  }
  std::size_t output_size() const { return output().size(); }

  // As the unprivileged user when the tests run as root, who could write anyway.
  RunOptions as_user() const {
    RunOptions options;
    options.unprivileged = testing_support::is_root();
    return options;
  }

  TempDir ws;
};

TEST_P(Fault, AWriteCutShortByTheFileSizeLimitLosesNothing) {
  // One byte short of the output: the write fails at its very end, past the target's own
  // size wherever the tool makes the file longer.
  const std::size_t size = output_size();
  ASSERT_GT(size, 0u);
  // A second name for the target makes the tool write it where it is rather than replace it.
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "hard-linked target" : "plain target");
    if (linked) fs::create_hard_link(target(), target() + ".link");
    const Tree before = files();
    RunOptions limited;
    limited.file_size_limit = size - 1;
    auto result = run(limited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kFileTooLarge);
    EXPECT_EQ(files(), before);
  }
}

TEST_P(Fault, AReadOnlyTargetIsRefusedAndKept) {
  ASSERT_EQ(::chmod(target().c_str(), 0444), 0);
  const Tree before = files();
  auto result = run(as_user());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, kPermissionDenied);
  EXPECT_EQ(files(), before);
}

TEST_P(Fault, ATargetInADirectoryThatTakesNoNewFileIsStillWrittenWhole) {
  // The tool may not put a temporary file beside the target, so it writes in place; a
  // write that the size limit cuts short must still leave the old content.
  const std::size_t size = output_size();
  const std::string dir = fs::path(target()).parent_path();
  ASSERT_EQ(::chmod(target().c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  const Tree before = files();
  RunOptions options = as_user();
  options.file_size_limit = size - 1;
  auto result = run(options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, kFileTooLarge);
  EXPECT_EQ(files(), before);
}

TEST_P(Fault, ALinkToAMissingFileIsReadAsMissingOrWrittenThrough) {
  const Target& t = GetParam();
  fs::remove(target());
  testing_support::make_dirs(ws / "elsewhere");
  const fs::path link_text =
      fs::relative(ws / "elsewhere/gone.rs", fs::path(target()).parent_path());
  fs::create_symlink(link_text, target());
  const Tree before = files();

  auto result = run();
  EXPECT_EQ(fs::read_symlink(target()), link_text);
  if (t.tool == "notesweep") {
    // The report is written, as a direct write would write it: through the link.
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(fs::is_regular_file(ws / "elsewhere/gone.rs"));
    EXPECT_TRUE(testing_support::read_file(ws / "elsewhere/gone.rs").starts_with("# TODO"));
  } else {
    // A repair reads first, finds nothing, and creates nothing.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kNotFound);
    EXPECT_EQ(files(), before);
    EXPECT_FALSE(testing_support::exists(ws / "elsewhere/gone.rs"));
    EXPECT_TRUE(fs::is_empty(ws / "elsewhere"));
  }
}

TEST_P(Fault, TheTargetsAclAndAttributesAreKeptWithoutWideningTheGroup) {
  const std::string expected = output();
  if (!testing_support::set_acl(target(), testing_support::kNamedUserAcl))
    GTEST_SKIP() << "the temporary directory's file system takes no ACL";
  if (::setxattr(target().c_str(), "user.origin", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "the temporary directory's file system takes no user.* attribute";
  }
  struct stat before {};
  ASSERT_EQ(::stat(target().c_str(), &before), 0);
  const std::string acl_before = acl_text(target());
  const std::vector<std::string> names = names_in(fs::path(target()).parent_path());

  run();
  struct stat after {};
  ASSERT_EQ(::stat(target().c_str(), &after), 0);
  EXPECT_EQ(testing_support::read_file(target()), expected);
  EXPECT_EQ(acl_text(target()), acl_before);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(attribute(target(), "user.origin"), "kept");
  EXPECT_EQ(names_in(fs::path(target()).parent_path()), names);
}

// With SIGXFSZ at its default, which kills: the limit is seen before the first byte.
TEST_P(Fault, AFileSizeLimitBelowTheOutputIsError27AndLeavesNoTemporaryFile) {
  const std::size_t size = output_size();
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "hard-linked target" : "plain target");
    if (linked) fs::create_hard_link(target(), target() + ".link");
    TempDir scratch;
    const Tree before = files();
    pid_t pid =
        launch(GetParam().tool, ws / GetParam().run_dir,
               {.err = scratch / "err", .tmpdir = scratch.path(), .file_size_limit = size - 1});
    EXPECT_EQ(wait_for(pid), 1);
    EXPECT_EQ(testing_support::read_file(scratch / "err"), kFileTooLarge);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"err"});
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, Fault, testing::ValuesIn(kTargets), target_name);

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

// A copy of the sample workspace.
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
class AppendOnly {
 public:
  explicit AppendOnly(const std::string& dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY)) {
    int flags = 0;
    set_ = fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags |= FS_APPEND_FL, ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0);
  }
  AppendOnly(const AppendOnly&) = delete;
  AppendOnly& operator=(const AppendOnly&) = delete;
  ~AppendOnly() {
    int flags = 0;
    if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_APPEND_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  bool set() const { return set_; }

 private:
  int fd_;
  bool set_ = false;
};

// In a directory that never drops a name, a run writes in place behind a backup kept
// elsewhere and leaves nothing there; a leftover it cannot remove is an error naming it.
TEST_P(Fault, AnAppendOnlyDirectoryGetsNoDebrisAndALeftoverThereIsNamed) {
  if (!testing_support::is_root()) GTEST_SKIP() << "chattr +a needs root";
  TempDir normal;
  fs::copy(ws.path(), normal.path(), fs::copy_options::recursive);
  const std::string dir = fs::path(target()).parent_path();
  std::vector<testing_support::RunResult> expected;
  for (int i = 0; i < 2; ++i) {
    expected.push_back(testing_support::run_tool(GetParam().tool, normal / GetParam().run_dir));
  }
  {
    AppendOnly append_only(dir);
    if (!append_only.set()) GTEST_SKIP() << "this file system takes no append-only flag";
    for (const auto& want : expected) {
      auto result = run();
      EXPECT_EQ(result.status, want.status);
      EXPECT_EQ(result.out, want.out);
      EXPECT_EQ(result.err, want.err);
    }
    EXPECT_TRUE(files() == testing_support::snapshot(normal.path()));
  }
  const std::string name = fs::path(target()).filename();
  const std::string leftover = dir + "/." + name + ".0123456789abcdef.tmp";
  testing_support::write_file(leftover, "left by a killed run\n");
  const Tree before = files();
  AppendOnly append_only(dir);
  ASSERT_TRUE(append_only.set());
  auto result = run();
  EXPECT_EQ(result.status, 1);
  // Named as the tool names the file it writes, relative to where it runs.
  const std::string shown = fs::path(leftover).lexically_relative(ws / GetParam().run_dir);
  EXPECT_NE(result.err.find("path: \"" + shown + "\" }"), std::string::npos) << result.err;
  EXPECT_TRUE(files() == before);
}

// With standard input and standard error closed, a file the tool opens could take one of
// their numbers, and a notice meant for standard error would go into it: a run that waits
// for another's lock (and says so) leaves its file as a run on its own does.
TEST_P(Fault, ClosedStandardDescriptorsLetNoNoticeIntoTheFile) {
  // What a run on its own gives (a repair tool stops at the next file, missing here).
  TempDir copy;
  fs::copy(ws.path(), copy.path(), fs::copy_options::recursive);
  const int status = testing_support::run_tool(GetParam().tool, copy / GetParam().run_dir).status;
  const std::string expected = testing_support::read_file(copy / GetParam().path);
  const int held = ::open(target().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const pid_t pid =
      launch(GetParam().tool, ws / GetParam().run_dir, {.input_and_error_closed = true});
  // Past the quiet part of the wait, so that the notice is written.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::close(held);
  EXPECT_EQ(testing_support::wait_within(pid, 30), status);
  EXPECT_EQ(testing_support::read_file(target()), expected);
}

// A backup beside the target is what a run stopped midway in place leaves: the next run
// stops before it touches the target and says which backup to look at.
TEST_P(Fault, ABackupLeftBesideTheTargetStopsTheRunAndIsNamed) {
  const std::string name = fs::path(target()).filename();
  const std::string backup =
      fs::path(target()).parent_path() / ("." + name + ".0123456789abcdef.backup");
  testing_support::write_file(backup, GetParam().content);
  const Tree before = files();
  auto result = run();
  EXPECT_EQ(result.status, 1);
  const std::string shown = fs::path(backup).lexically_relative(ws / GetParam().run_dir);
  EXPECT_TRUE(result.err.ends_with(
      "Error: Error { kind: AlreadyExists, message: \"an interrupted run left this backup of the "
      "file's old content: compare the two, then restore the file from it or remove it\", path: "
      "\"" +
      shown + "\" }\n"))
      << result.err;
  EXPECT_TRUE(files() == before);
}

// With no room for a backup anywhere, a file that must be written in place is not written
// at all: the error names it and it stays whole.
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

// Sanitizers reserve more address space than the limits below leave.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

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
