#pragma once

#include <cerrno>
#include <string_view>
#include <utility>

#include "common/fs_error.hpp"
#include "common/system_calls.hpp"

namespace common {

// Closes a descriptor, through system_calls(), on every path out of a scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the one held, if any, and holds `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) system_calls().close(fd_);
    fd_ = fd;
  }
  // Closes now, reporting the error a close can carry (delayed write errors).
  [[nodiscard]] FsResult<void> close() {
    int fd = fd_;
    fd_ = -1;
    if (system_calls().close(fd) != 0 && errno != EINTR) return std::unexpected(last_os_error());
    return {};
  }

 private:
  int fd_;
};

// Writes every byte, going on after a short write.
[[nodiscard]] inline FsResult<void> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = system_calls().write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace common
