// The least a marker walk by directory descriptor must do: list ".." with getdents64 into
// one buffer, open every candidate relative to its directory's descriptor and read it with
// one read into a buffer of notesweep's size, a short read being its end. Prints the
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

#include "floor_read.hpp"
#include "scan/type_selection.hpp"

namespace {

constexpr std::size_t kListing = std::size_t{64} << 10;

std::uint64_t files_read = 0;
std::uint64_t bytes_read = 0;

// `path` is the path text of `dir`, for the exclusion test only.
void walk(int dir, std::string& path, floor_read::Buffer& buffer) {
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
      if (floor_read::read_whole(dir, name, buffer, bytes_read)) ++files_read;
    }
    path.resize(path_size);
  }
}

}  // namespace

int main() {
  floor_read::Buffer buffer;
  int root = ::open("..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return 1;
  std::string path = "..";
  walk(root, path, buffer);
  ::close(root);
  std::printf("read_files=%llu read_bytes=%llu\n", (unsigned long long)files_read,
              (unsigned long long)bytes_read);
  return 0;
}
