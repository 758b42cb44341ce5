// Fault injection on the built tools: each of the five tools that write a file is made to
// fail at its first write, or at the read before it, and must report the error the way
// every tool does while the files it was about to replace stay byte for byte as they were,
// with no temporary file left beside them. (A directory at the target path is covered by
// the repair tools' shared suite and by notesweep's own tests.) Also what a rewrite keeps of
// its target (ACL, attributes), and what a kill or a full file system leaves of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
#include "workspace.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::acl_text;
using testing_support::attribute;
using testing_support::RunOptions;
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

// Runs a built tool in `cwd` without waiting for it; standard output and error go to
// `err` (standard output to /dev/null where `err` is empty), TMPDIR is `tmpdir`, and a
// file-size limit leaves SIGXFSZ as it is by default, which kills.
pid_t start_tool(std::string_view tool, const std::string& cwd, const std::string& tmpdir,
                 const std::string& err = "", std::optional<rlim_t> file_size_limit = {}) {
  const std::string binary = testing_support::tool_path(tool);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    int err_fd = err.empty() ? null : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    ::signal(SIGXFSZ, SIG_DFL);
    if (::chdir(cwd.c_str()) != 0 || ::setenv("TMPDIR", tmpdir.c_str(), 1) != 0) ::_exit(126);
    if (file_size_limit) {
      rlimit limit{*file_size_limit, *file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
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
    pid_t pid = start_tool(GetParam().tool, ws / GetParam().run_dir, scratch.path(),
                           scratch / "err", size - 1);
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
  wait_for(start_tool("buildmend", ws / "vm-core", tmp.path()));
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
      pid_t pid = start_tool("buildmend", ws / "vm-core", tmp.path());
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
      EXPECT_EQ(names_in(dir()), expected);
      EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
  }
}

// Unmounts a tmpfs again on every path out of a test.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& at, const char* size) : at_(at) {
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  ~SmallTmpfs() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

  // Takes all free room but `left` bytes.
  void fill_leaving(std::uint64_t left) const {
    struct statvfs st {};
    ::statvfs(at_.c_str(), &st);
    const std::uint64_t free = std::uint64_t{st.f_bavail} * st.f_frsize;
    std::ofstream(at_ + "/filler", std::ios::binary) << std::string(free - left, 'f');
  }

 private:
  std::string at_;
  bool mounted_ = false;
};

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
    small.fill_leaving(16 * 1024);
    const std::string old_content = testing_support::read_file(target());
    const std::vector<std::string> names = names_in(dir());

    TempDir scratch;
    pid_t pid = start_tool("buildmend", ws / "vm-core", tmp.path(), scratch / "err");
    EXPECT_EQ(wait_for(pid), 1);
    EXPECT_EQ(testing_support::read_file(scratch / "err"), kStorageFull);
    EXPECT_EQ(testing_support::read_file(target()), old_content);
    EXPECT_EQ(names_in(dir()), names);
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
}

}  // namespace
