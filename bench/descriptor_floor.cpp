// The least a marker walk by directory descriptor must do: list ".." with getdents64 into
// one buffer, open every candidate relative to its directory's descriptor and read it with
// one read into a buffer larger than most files, a short read being its end. Prints the
// files and bytes it read, as read_floor does.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scan/type_selection.hpp"

namespace {

constexpr std::size_t kListing = std::size_t{64} << 10;

std::uint64_t files_read = 0;
std::uint64_t bytes_read = 0;

struct Buffer {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
};

void read_whole(int dir, const char* name, Buffer& buffer) {
  int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  std::size_t used = 0;
  while (true) {
    ssize_t n = ::read(fd, buffer.data.get() + used, buffer.capacity - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
    if (used < buffer.capacity) break;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) break;
    std::size_t wanted = std::max(buffer.capacity * 2, static_cast<std::size_t>(st.st_size) + 1);
    auto bigger = std::make_unique<char[]>(wanted);
    std::memcpy(bigger.get(), buffer.data.get(), used);
    buffer.data = std::move(bigger);
    buffer.capacity = wanted;
  }
  ::close(fd);
  ++files_read;
  bytes_read += used;
}

// `path` is the path text of `dir`, for the exclusion test only.
void walk(int dir, std::string& path, Buffer& buffer) {
  // The whole listing first, as the walk takes it, so that one buffer serves every level.
  std::vector<char> listing;
  std::size_t used = 0;
  while (true) {
    listing.resize(used + kListing);
    long n = ::syscall(SYS_getdents64, dir, listing.data() + used, kListing);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  const std::size_t path_size = path.size();
  for (std::size_t at = 0; at < used;) {
    const char* record = listing.data() + at;
    std::uint16_t length;
    std::memcpy(&length, record + 16, sizeof length);
    at += length;
    unsigned char type = static_cast<unsigned char>(record[18]);
    const char* name = record + 19;
    std::string_view view = name;
    if (view == "." || view == "..") continue;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(dir, name, &st, 0) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    path.append("/").append(view);
    if (type == DT_DIR) {
      if (!notesweep::is_skipped_directory(view)) {
        int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (sub >= 0) {
          walk(sub, path, buffer);
          ::close(sub);
        }
      }
    } else if (type == DT_REG && notesweep::is_scanned_extension(view) &&
               !notesweep::is_excluded(path)) {
      read_whole(dir, name, buffer);
    }
    path.resize(path_size);
  }
}

}  // namespace

int main() {
  Buffer buffer;
  buffer.capacity = std::size_t{128} << 10;
  buffer.data.reset(new char[buffer.capacity]);
  int root = ::open("..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return 1;
  std::string path = "..";
  walk(root, path, buffer);
  ::close(root);
  std::printf("read_files=%llu read_bytes=%llu\n", (unsigned long long)files_read,
              (unsigned long long)bytes_read);
  return 0;
}
