#include "common/entry.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

namespace common {

namespace {

constexpr std::string_view kStdoutFailure = "failed printing to stdout";
constexpr std::string_view kBackupLine = "The old content is kept in ";
// Copied back into the file, not moved over it: the file keeps its inode, and so its other
// names, owner, mode, ACL and extended attributes.
constexpr std::string_view kRestoreLine = "To put the old content back: cp -- ";
constexpr std::string_view kWrittenBeforeLine =
    "The interrupted run wrote these files before it; they may already hold their new text:\n";
constexpr std::string_view kOutOfMemoryLine =
    "Error: Os { code: 12, kind: OutOfMemory, message: \"Cannot allocate memory\" }\n";

// Memory set aside at the start and given back at the first failed allocation, so that the
// std::bad_alloc thrown then has room for itself: without it, a throw where the allocator
// has nothing left (as the C++ runtime's own emergency pool may never have been had)
// aborts the tool.
constexpr std::size_t kReserve = std::size_t{16} << 10;
// Enough for an exception and its unwinding.
constexpr std::size_t kThrowRoom = std::size_t{1} << 10;
std::atomic<void*> reserve{nullptr};

void on_failed_allocation() {
  if (void* held = reserve.exchange(nullptr)) {
    std::free(held);
    throw std::bad_alloc();
  }
  if (void* volatile room = std::malloc(kThrowRoom)) {
    std::free(room);
    throw std::bad_alloc();
  }
  // Nothing to throw with: the end a caught failure would reach, without the unwinding.
  print_error(kOutOfMemoryLine);
  std::_Exit(ExitOnError::kStatus);
}

// Opens what is closed of descriptors 0, 1 and 2 on /dev/null (on the root directory, which
// no write reaches, where there is none); with neither, the tool cannot run safely.
void open_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, the lower ones being open by now.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened < 0) opened = ::open("/", O_PATH | O_DIRECTORY);
    if (opened != fd) std::_Exit(ExitOnError::kStatus);
  }
}

// 0, or the error number of the write that failed.
int write_fd(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string rendering(std::string_view banner, const FsError& error) {
  std::string text(banner);
  text.append(": ");
  text.append(error.debug());
  text.push_back('\n');
  text.append(backup_line(error));
  return text;
}

// A path as one word of a POSIX shell: inside single quotes, each of its own as '\''.
void append_shell_word(std::string& out, std::string_view path) {
  out.push_back('\'');
  for (char c : path) {
    if (c == '\'') {
      out.append("'\\''");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
}

}  // namespace

std::string backup_line(const FsError& error) {
  std::string lines;
  if (!error.backup().empty()) {
    lines.append(kBackupLine).append(error.backup()).push_back('\n');
  }
  if (error.kind() == FsError::Kind::BackupLeft && !error.file().empty()) {
    lines.append(kRestoreLine);
    append_shell_word(lines, error.path());
    lines.push_back(' ');
    append_shell_word(lines, error.file());
    lines.push_back('\n');
  }
  if (!error.written_before().empty()) {
    lines.append(kWrittenBeforeLine).append(error.written_before());
  }
  return lines;
}

void print(std::string_view text) {
  if (int code = write_fd(STDOUT_FILENO, text); code != 0) {
    ExitOnError(kStdoutFailure, 101)(FsError::os(code));
  }
}

void print_error(std::string_view text) { (void)write_fd(STDERR_FILENO, text); }

void ignore_write_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

std::string_view out_of_memory_line() { return kOutOfMemoryLine; }

void start_tool() {
  open_standard_descriptors();
  ignore_write_signals();
  if (reserve.load() == nullptr) reserve.store(std::malloc(kReserve));
  std::set_new_handler(on_failed_allocation);
}

void ExitOnError::operator()(const FsError& error) const {
  print_error(rendering(banner_, error));
  std::_Exit(exit_code_);
}

}  // namespace common
