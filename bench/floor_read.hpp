#pragma once
// The floors' read of one candidate, as notesweep reads it: one read into a buffer of the
// tools' first-read size, a short read being the end; only a file that fills it costs a
// status and a larger buffer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/fs.hpp"

namespace floor_read {

struct Buffer {
  std::unique_ptr<char[]> data{new char[common::kFirstReadSize]};
  std::size_t capacity = common::kFirstReadSize;
};

// Reads the file `name` under `dir` whole; false where it cannot be opened.
inline bool read_whole(int dir, const char* name, Buffer& buffer, std::uint64_t& bytes) {
  const int fd = ::openat(dir, name, common::kReadFlags);
  if (fd < 0) return false;
  std::size_t used = 0;
  while (true) {
    const ssize_t n = ::read(fd, buffer.data.get() + used, buffer.capacity - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
    if (used < buffer.capacity) break;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) break;
    const std::size_t wanted =
        std::max(buffer.capacity * 2, static_cast<std::size_t>(st.st_size) + 1);
    auto bigger = std::make_unique<char[]>(wanted);
    std::memcpy(bigger.get(), buffer.data.get(), used);
    buffer.data = std::move(bigger);
    buffer.capacity = wanted;
  }
  ::close(fd);
  bytes += used;
  return true;
}

}  // namespace floor_read
