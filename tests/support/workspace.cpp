/*
 * Gives tests a scratch directory, plain file helpers and a way to run a built tool as a child
 * process. run_tool sets up pipes, forks, lets exec_child apply the options in the child, then
 * drains both outputs before it collects the exit status. Under root, an unprivileged run starts a
 * copy of the tool kept in one shared TempDir. run_tool throws where a pipe or the fork fails,
 * while the child can tell its own setup failures only by exit status.
 */
#include "workspace.hpp"
#include <chrono>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so afterwards `base` holds the real name.
  std::string base = fs::temp_directory_path().string() + "/vmtools-test-XXXXXX";
  if (::mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = base;
  ::chmod(path_.c_str(), 0755);  // lets the unprivileged user reach it
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore permissions that a test took away, so that everything can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Permissions set through a link would land on its target, perhaps outside this directory. A
    // folder regains its rights before the iterator's next step enters it.
    if (!it->is_symlink())
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void make_dirs(const std::string& path) { fs::create_directories(path); }

void write_file(const std::string& path, std::string_view content) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// lstat does not follow links, so a dangling link counts as existing.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// With `dir` "/t", the file "/t/a/b" gets the key "a/b"; an empty directory leaves no entry.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      files[entry.path().lexically_relative(dir).string()] = read_file(entry.path().string());
    }
  }
  return files;
}

std::string tool_path(std::string_view tool) {
  return std::string(TOOL_BIN_DIR) + "/" + std::string(tool);
}

bool is_root() { return ::geteuid() == 0; }

bool have(std::string_view program) {
  const std::string command = "command -v " + std::string(program) + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

namespace {

// The build tree may sit below a directory that only its owner can enter, so an
// unprivileged run uses a copy of the tool in a folder that everyone can reach.
std::string reachable_copy(std::string_view tool) {
  // Static, so each tool is copied at most once per test program and later runs find it by the
  // exists() check.
  static TempDir bin;  // removed when the test program ends
  std::string copy = bin / tool;
  if (!exists(copy)) {
    fs::copy_file(tool_path(tool), copy);
    fs::permissions(copy, static_cast<fs::perms>(0755));
  }
  return copy;
}

}  // namespace

RunResult run_tool(std::string_view tool, const std::string& cwd, const RunOptions& options) {
  return run_tool(tool, cwd, {}, options);
}

namespace {

// In the child: its descriptors, directory, limits and user as the options say, then the
// tool; 126 where one cannot be set up, 127 where the tool cannot be run.
[[noreturn]] void exec_child(const std::string& binary, std::vector<char*>& argv,
                             const std::string& cwd, const RunOptions& options, int out, int err,
                             int closed) {
  ::dup2(options.merge_stderr ? out : err, STDERR_FILENO);
  // A path wins over stdout_closed when both are set. The dup2 copies lose O_CLOEXEC and so
  // outlive execv, while the pipe ends they came from close there.
  if (options.stdout_path) {
    int fd = ::open(options.stdout_path->c_str(), O_WRONLY);
    // _exit rather than exit: the latter would run the static destructors in the child and remove
    // the shared folder of copied tools under the parent.
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(126);
  } else if (options.stdout_closed) {
    ::dup2(closed, STDOUT_FILENO);
  } else {
    ::dup2(out, STDOUT_FILENO);
  }
  // Comes before the change of user, so the directory is entered with the rights the tests run
  // with.
  if (::chdir(cwd.c_str()) != 0) ::_exit(126);
  // An ignored signal stays ignored across execv, so a write past the limit then fails with EFBIG
  // instead of killing the tool.
  if (options.file_size_limit) {
    ::signal(SIGXFSZ, options.default_sigxfsz ? SIG_DFL : SIG_IGN);
    // Soft and hard limit are both lowered, so an unprivileged tool cannot raise it again.
    rlimit limit{*options.file_size_limit, *options.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  if (options.address_space_limit) {
    rlimit limit{*options.address_space_limit, *options.address_space_limit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
  }
  if (options.process_limit) {
    rlimit limit{*options.process_limit, *options.process_limit};
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(126);
  }
  if (options.unprivileged && ::geteuid() == 0) {
    // The user goes last: once root is given up, the groups can no longer be changed.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(options.user) != 0) {
      ::_exit(126);
    }
  }
  ::execv(binary.c_str(), argv.data());
  ::_exit(127);
}

// Reads both pipes to their ends, each into its text, and closes them.
void drain(int out, int err, RunResult& result) {
  // Both pipes are watched together; reading one to its end first could hang, with the child
  // blocked on writing to the other once it is full.
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up too, so that leftover bytes are taken before the read
      // of 0 marks the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

RunResult run_tool(std::string_view tool, const std::string& cwd,
                   const std::vector<std::string>& args, const RunOptions& options) {
  std::string binary =
      options.unprivileged && ::geteuid() == 0 ? reachable_copy(tool) : tool_path(tool);
  // execv wants writable char pointers. `arg_copies` owns the bytes and must not grow once argv
  // points into it.
  std::vector<std::string> arg_copies(args);
  std::vector<char*> argv{binary.data()};
  for (std::string& arg : arg_copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out_pipe[2];
  int err_pipe[2];
  int closed_pipe[2] = {-1, -1};
  // O_CLOEXEC keeps the tool from inheriting the pipe ends themselves; a spare write end there
  // could delay the end of output.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (options.stdout_closed) {
    if (::pipe2(closed_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ::close(closed_pipe[0]);
  }
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) exec_child(binary, argv, cwd, options, out_pipe[1], err_pipe[1], closed_pipe[1]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (closed_pipe[1] >= 0) ::close(closed_pipe[1]);
  RunResult result;
  // Reading ends only when no process holds a write end, hence the parent's closes just before.
  // Waiting for the child first could hang on a full pipe.
  drain(out_pipe[0], err_pipe[0], result);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  // A tool killed by SIGKILL, signal 9, gives 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

// Polls every 5 ms against the steady clock, which changes to the system time do not move. `pid`
// must be a child not yet waited for; on timeout it is killed and reaped, so no zombie stays
// behind.
int wait_within(pid_t pid, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testing_support
