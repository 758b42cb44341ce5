// The least a marker walk must do: list ".." with the walk's skip rules and read every
// candidate file once into one reused buffer. Prints the files and bytes it read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "scan/type_selection.hpp"

namespace {

// `capacity` must stay the allocated length of `data`, so whoever replaces one updates the other;
// the bounds of each read depend on it.
struct Buffer {
  std::unique_ptr<char[]> data;
  std::size_t capacity = 0;
};

std::uint64_t files_read = 0;
std::uint64_t bytes_read = 0;

bool candidate(std::string_view name, std::string_view path) {
  return notesweep::is_scanned_extension(name) && !notesweep::is_excluded(path);
}

// A file that cannot be opened is left out of both totals; one whose read fails midway still
// counts, with the bytes it gave.
void read_whole(const std::string& path, Buffer& buffer) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  // Size 0 makes the loop below read to end of file instead of to a known size.
  if (::fstat(fd, &st) != 0) st.st_size = 0;
  // Old contents need no copy here, as nothing of this file has been read yet. A 65536-byte file
  // gets 65537 bytes.
  if (static_cast<std::size_t>(st.st_size) + 1 > buffer.capacity) {
    buffer.capacity = static_cast<std::size_t>(st.st_size) + 1;
    buffer.data.reset(new char[buffer.capacity]);
  }
  // Read up to the size the file had when opened, as the tools' read does.
  const std::size_t expected = static_cast<std::size_t>(st.st_size);
  std::size_t used = 0;
  while (expected == 0 || used < expected) {
    // Reached only when the size was 0: otherwise capacity exceeds `expected`, and `used` is still
    // below it. Doubling takes 65536 to 131072.
    if (used == buffer.capacity) {
      auto bigger = std::make_unique<char[]>(buffer.capacity * 2);
      std::copy(buffer.data.get(), buffer.data.get() + used, bigger.get());
      buffer.data = std::move(bigger);
      buffer.capacity *= 2;
    }
    ssize_t n = ::read(fd, buffer.data.get() + used, buffer.capacity - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  ++files_read;
  bytes_read += used;
}

void walk(const std::string& dir, Buffer& buffer) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* entry = ::readdir(d)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + entry->d_name;
    unsigned char type = entry->d_type;
    // Some file systems leave the type unknown, and a link must count as its target, so stat,
    // which follows links, decides. A dangling link is skipped.
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat st;
      if (::stat(path.c_str(), &st) != 0) continue;
      // Sockets, devices and the like stay DT_UNKNOWN and match neither branch below.
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (!notesweep::is_skipped_directory(name)) walk(path, buffer);
    } else if (type == DT_REG && candidate(name, path)) {
      read_whole(path, buffer);
    }
  }
  ::closedir(d);
}

}  // namespace

int main() {
  Buffer buffer;
  buffer.capacity = 1 << 16;
  buffer.data.reset(new char[buffer.capacity]);
  walk("..", buffer);
  std::printf("read_files=%llu read_bytes=%llu\n", (unsigned long long)files_read,
              (unsigned long long)bytes_read);
  return 0;
}
