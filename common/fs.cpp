#include "common/fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common/text.hpp"

namespace common {

namespace {

// Closes a descriptor on every path out of a scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, reporting the error a close can carry (delayed write errors).
  FsResult<void> close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return std::unexpected(last_os_error());
    return {};
  }

 private:
  int fd_;
};

FsResult<void> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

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

namespace {

std::string_view parent_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string_view name_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links in the last component, as opening the path would.
FsResult<std::string> follow_links(std::string path) {
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == 40) return std::unexpected(FsError::os(ELOOP));
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(last_os_error());
    target.resize(static_cast<std::size_t>(n));
    if (target.starts_with('/') || path.find('/') == std::string::npos) {
      path = std::move(target);
    } else {
      path = std::string(parent_of(path)) + "/" + target;
    }
  }
}

// A temporary file beside `target`, created exclusively under an unpredictable name.
struct TempFile {
  std::string path;
  int fd;
};

FsResult<TempFile> create_temp_beside(const std::string& target) {
  std::string_view name = name_of(target);
  if (name.size() > 200) name = name.substr(0, 200);
  std::string prefix = std::string(parent_of(target)) + "/." + std::string(name) + ".";
  for (int attempt = 0;; ++attempt) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != sizeof random) {
      return std::unexpected(last_os_error());
    }
    std::string path = prefix;
    for (unsigned char byte : random) {
      static constexpr char kHex[] = "0123456789abcdef";
      path.push_back(kHex[byte >> 4]);
      path.push_back(kHex[byte & 15]);
    }
    path.append(".tmp");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return TempFile{std::move(path), fd};
    // A clash of random names is the only reason to try another name.
    if (errno != EEXIST || attempt == 16) return std::unexpected(last_os_error());
  }
}

// Writes over the file where it stands. What can refuse the write before the old content
// is touched is tried first (the file-size limit, room for a longer text), so that those
// failures leave the file whole; the file is cut to its new length last.
FsResult<void> write_in_place(int fd, std::string_view content) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(last_os_error());
  const auto old_size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t new_size = content.size();
  rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      new_size > limit.rlim_cur) {
    return std::unexpected(FsError::os(EFBIG));
  }
  if (new_size > old_size) {
    const int code = ::posix_fallocate(fd, static_cast<off_t>(old_size),
                                       static_cast<off_t>(new_size - old_size));
    if (code != 0) {
      // Only the tail it may have added goes again.
      (void)::ftruncate(fd, static_cast<off_t>(old_size));
      return std::unexpected(FsError::os(code));
    }
  }
  for (std::uint64_t at = 0; at < new_size;) {
    ssize_t n = ::pwrite(fd, content.data() + at, new_size - at, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    at += static_cast<std::uint64_t>(n);
  }
  if (new_size < old_size && ::ftruncate(fd, static_cast<off_t>(new_size)) != 0) {
    return std::unexpected(last_os_error());
  }
  return {};
}

enum class Replace { Done, Failed, InPlace };

struct ReplaceOutcome {
  Replace how;
  std::optional<FsError> error;
};

// Writes the content to a temporary file and renames it over `target`. `existing` is the
// target's status when it exists. Asks for an in-place write where a rename could not keep
// what a direct write keeps.
ReplaceOutcome replace_via_temp(const std::string& target, std::string_view content,
                                const struct stat* existing) {
  auto temp = create_temp_beside(target);
  if (!temp) {
    int code = temp.error().code();
    if (existing != nullptr && (code == EACCES || code == EPERM)) return {Replace::InPlace, {}};
    return {Replace::Failed, temp.error()};
  }
  Fd fd(temp->fd);
  auto discard = [&](Replace how, std::optional<FsError> error) {
    ::unlink(temp->path.c_str());
    return ReplaceOutcome{how, error};
  };
  if (existing != nullptr) {
    if (::fchown(fd.get(), existing->st_uid, existing->st_gid) != 0) {
      return discard(Replace::InPlace, std::nullopt);
    }
    if (::fchmod(fd.get(), existing->st_mode & 07777) != 0) {
      return discard(Replace::InPlace, std::nullopt);
    }
  }
  if (auto written = write_all(fd.get(), content); !written) {
    return discard(Replace::Failed, written.error());
  }
  if (::fsync(fd.get()) != 0) return discard(Replace::Failed, last_os_error());
  if (auto closed = fd.close(); !closed) return discard(Replace::Failed, closed.error());
  if (::rename(temp->path.c_str(), target.c_str()) != 0) {
    int code = errno;
    // A sticky directory may refuse to replace a file that a direct write may change.
    if (existing != nullptr && (code == EACCES || code == EPERM)) {
      return discard(Replace::InPlace, std::nullopt);
    }
    return discard(Replace::Failed, FsError::os(code));
  }
  return {Replace::Done, std::nullopt};
}

}  // namespace

FsResult<void> write_file(const std::string& path, std::string_view content) {
  auto resolved = follow_links(path);
  if (!resolved) return std::unexpected(resolved.error());
  const std::string& target = *resolved;

  struct stat st;
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(last_os_error());
    ReplaceOutcome created = replace_via_temp(target, content, nullptr);
    if (created.how == Replace::Done) return {};
    return std::unexpected(*created.error);
  }
  if (S_ISDIR(st.st_mode)) return std::unexpected(FsError::os(EISDIR));

  // Opening for writing, without truncating, asks for exactly the permission a direct
  // write needs and changes nothing.
  Fd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::unexpected(last_os_error());
  // A device or pipe takes the bytes as they come; there is nothing to replace.
  if (!S_ISREG(st.st_mode)) return write_all(fd.get(), content);
  // Renaming would split a file with several names into two.
  if (st.st_nlink > 1) return write_in_place(fd.get(), content);

  ReplaceOutcome replaced = replace_via_temp(target, content, &st);
  switch (replaced.how) {
    case Replace::Done:
      return {};
    case Replace::InPlace:
      return write_in_place(fd.get(), content);
    case Replace::Failed:
      break;
  }
  return std::unexpected(*replaced.error);
}

}  // namespace common
