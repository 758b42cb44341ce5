#include "common/entry.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace common {

namespace {

void write_fd(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // Nowhere left to report a failing terminal.
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void print(std::string_view text) { write_fd(STDOUT_FILENO, text); }

void print_error(std::string_view text) { write_fd(STDERR_FILENO, text); }

int exit_status(const FsResult<void>& result) {
  if (result) return 0;
  write_fd(STDERR_FILENO, "Error: " + result.error().debug() + "\n");
  return 1;
}

FsResult<void> run_repairs(std::string_view banner, std::span<const Repair> repairs,
                           std::string_view completion) {
  print(banner);
  for (Repair repair : repairs) {
    if (auto done = repair(); !done) return done;
  }
  print(completion);
  return {};
}

void fatal_stop(std::string_view message, const FsError& error) {
  std::string text(message);
  text.append(": ");
  text.append(error.debug());
  text.push_back('\n');
  write_fd(STDERR_FILENO, text);
  std::_Exit(101);
}

}  // namespace common
