// The names a write gives files of its own, the directories it works in, and its writes.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "common/fs_write_parts.hpp"

namespace common::write_parts {

namespace {

// A clash of random names is the only reason to try another name; this many tries.
constexpr int kNameAttempts = 16;
// How much of the target's name a name of the write's own keeps.
constexpr std::size_t kNameKept = 200;
// The hexadecimal digits of the random part of such a name.
constexpr std::size_t kRandomDigits = 16;

// ".<stem>.<16 random hex digits><suffix>": a name of the write's own in a directory.
[[nodiscard]] FsResult<std::string> random_name(std::string_view stem, std::string_view suffix) {
  unsigned char random[8];
  if (sys().getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    return std::unexpected(last_os_error());
  }
  std::string name = ".";
  name.append(stem).push_back('.');
  for (unsigned char byte : random) {
    static constexpr char kHex[] = "0123456789abcdef";
    name.push_back(kHex[byte >> 4]);
    name.push_back(kHex[byte & 15]);
  }
  name.append(suffix);
  return name;
}

bool is_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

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
[[nodiscard]] FsResult<std::string> follow_links(std::string path) {
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (sys().fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(st.st_mode)) {
      return path;
    }
    if (hops == 40) return std::unexpected(FsError::os(ELOOP));
    std::string target(PATH_MAX, '\0');
    ssize_t n = sys().readlinkat(AT_FDCWD, path.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(last_os_error());
    target.resize(static_cast<std::size_t>(n));
    if (target.starts_with('/') || path.find('/') == std::string::npos) {
      path = std::move(target);
    } else {
      path = std::string(parent_of(path)) + "/" + target;
    }
  }
}

[[nodiscard]] FsResult<NamedFile> create_named(int dirfd, std::string_view stem,
                                               std::string_view suffix, mode_t mode) {
  for (int attempt = 1;; ++attempt) {
    auto name = random_name(stem, suffix);
    if (!name) return std::unexpected(name.error());
    int fd = sys().openat(dirfd, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                          mode);
    if (fd >= 0) return NamedFile{std::move(*name), fd};
    if (errno != EEXIST || attempt == kNameAttempts) return std::unexpected(last_os_error());
  }
}

// Gives an unnamed file the name `name` in a directory; as linkat, 0 or -1 and errno.
int link_as(int fd, int dirfd, const char* name) {
  // Linking the descriptor itself takes a privilege; its /proc name takes none.
  char proc_path[32];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
  if (sys().linkat(AT_FDCWD, proc_path, dirfd, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return -1;
  return sys().linkat(fd, "", dirfd, name, AT_EMPTY_PATH);
}

// Gives an unnamed file a random name with `suffix` in a directory.
[[nodiscard]] FsResult<std::string> link_unnamed(int fd, int dirfd, std::string_view stem,
                                                 std::string_view suffix) {
  for (int attempt = 1;; ++attempt) {
    auto name = random_name(stem, suffix);
    if (!name) return std::unexpected(name.error());
    if (link_as(fd, dirfd, name->c_str()) == 0) return name;
    if (errno != EEXIST || attempt == kNameAttempts) return std::unexpected(last_os_error());
  }
}

[[nodiscard]] FsResult<void> open_directory(std::string_view path, Directory& dir) {
  const std::string name(path);
  dir.syncable = true;
  dir.fd.reset(sys().openat(AT_FDCWD, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!dir.fd.valid() && errno == EACCES) {
    dir.syncable = false;
    dir.fd.reset(sys().openat(AT_FDCWD, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
  }
  if (!dir.fd.valid()) return os_error();
  return {};
}

// A file system that cannot sync a directory says so with EINVAL; there is nothing to wait for.
[[nodiscard]] FsResult<void> sync_directory(const Directory& dir) {
  if (!dir.syncable || sys().fsync(dir.fd.get()) == 0 || errno == EINVAL) return {};
  return os_error();
}

// Whether a file of `size` bytes is within the file-size limit (ulimit -f).
bool within_size_limit(std::uint64_t size) {
  struct rlimit limit;
  return sys().getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
         size <= limit.rlim_cur;
}

// The file-size limit refuses the whole write before anything is touched, with the error
// the write itself would meet (or, with SIGXFSZ not ignored, instead of the signal).
[[nodiscard]] FsResult<void> check_size_limit(std::uint64_t size) {
  if (within_size_limit(size)) return {};
  return std::unexpected(FsError::os(EFBIG));
}

// Whether the directory refuses to drop names (append-only or immutable): a temporary file
// or a backup put there could never be removed again.
bool keeps_every_name(const Directory& dir) {
  int flags = 0;
  return sys().inode_flags(dir.fd.get(), &flags) == 0 &&
         (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

std::string own_stem(std::string_view target_name, std::string_view tag) {
  std::string stem(target_name.substr(0, kNameKept));
  if (!tag.empty()) stem.append(".").append(tag);
  return stem;
}

bool is_own_name(std::string_view entry, std::string_view kept, std::string_view suffix) {
  const std::size_t size = 1 + kept.size() + 1 + kRandomDigits + suffix.size();
  return entry.size() == size && entry[0] == '.' && entry.substr(1, kept.size()) == kept &&
         entry[1 + kept.size()] == '.' && is_hex(entry.substr(2 + kept.size(), kRandomDigits)) &&
         entry.ends_with(suffix);
}

// Only a notice: where standard error takes it not, the run goes on all the same.
void say(std::string_view notice, std::string_view path) {
  std::string line(notice);
  line.append(path).push_back('\n');
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

[[nodiscard]] FsResult<void> write_bytes(int fd, const Bytes& content) {
  FsResult<void> written;
  auto read = content.each_run([&](std::string_view run) {
    written = common::write_all(fd, run);
    return written.has_value();
  });
  if (!read) return std::unexpected(read.error());
  return written;
}

// Writes every byte at `offset` on, going on after a short write.
[[nodiscard]] FsResult<void> write_run_at(int fd, std::string_view bytes, std::uint64_t offset) {
  for (std::uint64_t at = 0; at < bytes.size();) {
    ssize_t n =
        sys().pwrite(fd, bytes.data() + at, bytes.size() - at, static_cast<off_t>(offset + at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    at += static_cast<std::uint64_t>(n);
  }
  return {};
}

[[nodiscard]] FsResult<void> write_all_at(int fd, const Bytes& bytes, std::uint64_t offset) {
  // Kept in a file, the bytes go from it to the target without a copy through memory.
  if (Spool* spool = bytes.spool(); spool != nullptr && bytes.size() > 0) {
    auto copied = spool->copy_to(fd, bytes.skip(), bytes.size(), offset);
    if (!copied) return std::unexpected(copied.error());
    if (*copied) return {};
  }
  FsResult<void> written;
  auto read = bytes.each_run([&](std::string_view run) {
    written = write_run_at(fd, run, offset);
    offset += run.size();
    return written.has_value();
  });
  if (!read) return std::unexpected(read.error());
  return written;
}

}  // namespace common::write_parts
