#pragma once

#include <sys/types.h>

#include <sys/resource.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Writes a file, creating its parent directories.
void write_file(const std::string& path, std::string_view content);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
void make_dirs(const std::string& path);

// Every regular file below a directory (links followed for files, not for directories),
// keyed by its path relative to it, with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir);

struct RunOptions {
  // Run as the unprivileged user 65534 (only possible when the tests run as root).
  bool unprivileged = false;
  // The user of an unprivileged run: another than 65534 where a limit counts its processes.
  uid_t user = 65534;
  // Lower the file-size limit of the child to this many bytes, with SIGXFSZ ignored.
  std::optional<rlim_t> file_size_limit;
  // With the limit, leave SIGXFSZ as it is, so that only the tool itself can ignore it.
  bool default_sigxfsz = false;
  // Lower the address-space limit of the child (ulimit -v) to this many bytes.
  std::optional<rlim_t> address_space_limit;
  // Lower the limit on the processes and threads of the child's user (ulimit -u).
  std::optional<rlim_t> process_limit;
  // Send standard error into the same pipe as standard output.
  bool merge_stderr = false;
  // Send standard output to this file instead of the pipe ("/dev/full" for a failing write).
  std::optional<std::string> stdout_path;
  // Give the child a standard output pipe whose reading end is already closed.
  bool stdout_closed = false;
};

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal
};

// The path of a built tool.
std::string tool_path(std::string_view tool);

// Runs a built tool with no arguments in `cwd`.
RunResult run_tool(std::string_view tool, const std::string& cwd, const RunOptions& options = {});
// Runs a built tool with a command line in `cwd`.
RunResult run_tool(std::string_view tool, const std::string& cwd,
                   const std::vector<std::string>& args, const RunOptions& options = {});

// Whether the tests run as root, who reads and writes everything: permission cases then
// run the tool as the unprivileged user.
bool is_root();

// Whether a program is on the search path, for a test that skips without it.
bool have(std::string_view program);

// Exit status of the child `pid`, or 128 + signal; -1 where it had not ended within
// `seconds` (it is killed then).
int wait_within(pid_t pid, int seconds);

// Sanitizers reserve more address space than a test's memory limit leaves (ulimit -v).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace testing_support
