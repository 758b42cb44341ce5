#pragma once

// What the fault tests on the built tools share: the first file each writing tool writes,
// and how a tool is started.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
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

namespace fault_testing {

namespace fs = std::filesystem;
using testing_support::acl_text;
using testing_support::attribute;
using testing_support::RunOptions;
using testing_support::SmallTmpfs;
using testing_support::TempDir;
using Tree = std::map<std::string, std::string>;

inline constexpr std::string_view kFileTooLarge =
    "Error: Os { code: 27, kind: FileTooLarge, message: \"File too large\" }\n";
inline constexpr std::string_view kPermissionDenied =
    "Error: Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }\n";
inline constexpr std::string_view kNotFound =
    "Error: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n";
inline constexpr std::string_view kStorageFull =
    "Error: Os { code: 28, kind: StorageFull, message: \"No space left on device\" }\n";

// The first file a tool writes, and a workspace in which that write has something to do.
struct Target {
  std::string tool;
  std::string run_dir;  // relative to the workspace
  std::string path;     // relative to the workspace
  std::string content;  // what the target holds before the run
  Tree others;          // further files the run needs
};

inline std::string repeated(std::string_view line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

inline const Target kTargets[] = {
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

inline pid_t launch(std::string_view tool, const std::string& cwd, const Launch& how = {}) {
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
inline int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Names in a directory, sorted.
inline std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

inline void PrintTo(const Target& target, std::ostream* os) { *os << target.tool; }
inline std::string target_name(const testing::TestParamInfo<Target>& info) {
  return info.param.tool;
}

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

using testing_support::kSanitized;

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

// Waits until another process's flock on the file at `path` is blocked, as /proc/locks shows
// it ("-> FLOCK ... <device>:<inode> ..."); false after 30 seconds without.
inline bool wait_for_a_blocked_lock(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) {
        return true;
      }
    }
    std::this_thread::yield();
  }
  return false;
}

}  // namespace fault_testing
