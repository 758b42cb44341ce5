#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fd.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"

namespace common {

namespace {

EntryType entry_type(unsigned char d_type) {
  switch (d_type) {
    case DT_DIR:
      return EntryType::Directory;
    case DT_REG:
      return EntryType::Regular;
    case DT_LNK:
      return EntryType::Symlink;
    case DT_UNKNOWN:
      return EntryType::Unknown;
    default:
      return EntryType::Other;
  }
}

}  // namespace

namespace {

FileType file_type(mode_t mode) {
  return S_ISDIR(mode) ? FileType::Directory : S_ISREG(mode) ? FileType::Regular : FileType::Other;
}

}  // namespace

FsResult<std::vector<DirEntry>> list_directory(const std::string& path,
                                               std::optional<FileStatus>* status) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return std::unexpected(last_os_error());
  if (status != nullptr) {
    struct stat st;
    if (::fstat(::dirfd(dir), &st) == 0) {
      *status = FileStatus{file_type(st.st_mode), st.st_dev, st.st_ino,
                           static_cast<std::uint64_t>(st.st_size)};
    } else {
      status->reset();
    }
  }
  std::vector<DirEntry> entries;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        FsError error = last_os_error();
        ::closedir(dir);
        return std::unexpected(error);
      }
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back(DirEntry{std::string(name), entry_type(entry->d_type)});
  }
  ::closedir(dir);
  return entries;
}

std::optional<FileStatus> file_status(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStatus{file_type(st.st_mode), st.st_dev, st.st_ino,
                    static_cast<std::uint64_t>(st.st_size)};
}

FsResult<void> read_file(const std::string& path, std::string& buffer, std::size_t front) {
  buffer.clear();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::unexpected(last_os_error());
  struct stat st;
  std::size_t expected = 0;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    expected = static_cast<std::size_t>(st.st_size);
  }
  // One byte beyond the reported size lets a file that has grown since show it at once.
  std::size_t capacity = front + (expected + 1 > 4096 ? expected + 1 : 4096);
  std::size_t used = 0;
  int error = 0;
  bool at_end = false;
  while (!at_end && error == 0) {
    // The bytes are read straight into the string: growing it never zero-fills them first.
    buffer.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
      if (used < front) {
        std::memset(data, 0, front);
        used = front;
      }
      while (used < size) {
        ssize_t n = ::read(fd.get(), data + used, size - used);
        if (n < 0) {
          if (errno == EINTR) continue;
          error = errno;
          break;
        }
        if (n == 0) {
          at_end = true;
          break;
        }
        used += static_cast<std::size_t>(n);
        // A regular file read up to the size it had when opened is whole; asking once more
        // only to hear of its end would cost a system call per file.
        if (expected != 0 && used == front + expected) {
          at_end = true;
          break;
        }
      }
      return used;
    });
    capacity *= 2;  // full: the file is longer than it was reported to be
  }
  if (error != 0) {
    buffer.clear();
    return std::unexpected(FsError::os(error));
  }
  return {};
}

FsResult<void> read_utf8_file(const std::string& path, std::string& buffer, std::size_t front) {
  if (auto read = read_file(path, buffer, front); !read) return read;
  if (!is_valid_utf8(std::string_view(buffer).substr(front))) {
    buffer.clear();
    return std::unexpected(FsError::invalid_utf8());
  }
  return {};
}

FsResult<std::string> read_to_string(const std::string& path) {
  std::string text;
  if (auto read = read_utf8_file(path, text); !read) return std::unexpected(read.error());
  return text;
}

}  // namespace common
