#include "common/entry.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace common {

namespace {

constexpr std::string_view kStdoutFailure = "failed printing to stdout";
constexpr std::string_view kBackupLine = "The old content is kept in ";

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

}  // namespace

std::string backup_line(const FsError& error) {
  if (error.backup().empty()) return {};
  std::string line(kBackupLine);
  line.append(error.backup());
  line.push_back('\n');
  return line;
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

std::string out_of_memory_line() { return rendering(ExitOnError::kBanner, FsError::os(ENOMEM)); }

void ExitOnError::operator()(const FsError& error) const {
  print_error(rendering(banner_, error));
  std::_Exit(exit_code_);
}

}  // namespace common
