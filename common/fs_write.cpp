#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "common/fd.hpp"
#include "common/fs.hpp"
#include "common/system_calls.hpp"

namespace common {

namespace {

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kBackupSuffix = ".backup";
// A clash of random names is the only reason to try another name; this many tries.
constexpr int kNameAttempts = 16;
// The piece of the old content copied at a time into a backup.
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

SystemCalls& sys() { return system_calls(); }

[[nodiscard]] FsResult<void> os_error() { return std::unexpected(last_os_error()); }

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

// The path of `name` in the directory of `path`, spelled as `path` spells its directory.
std::string beside(std::string_view path, std::string_view name) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(name);
  return std::string(path.substr(0, slash + 1)).append(name);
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

// ".<target name>.<16 random hex digits><suffix>": a name of the write's own in a directory.
[[nodiscard]] FsResult<std::string> random_name(std::string_view target_name,
                                                std::string_view suffix) {
  unsigned char random[8];
  if (sys().getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    return std::unexpected(last_os_error());
  }
  std::string name = ".";
  name.append(target_name.substr(0, 200)).push_back('.');
  for (unsigned char byte : random) {
    static constexpr char kHex[] = "0123456789abcdef";
    name.push_back(kHex[byte >> 4]);
    name.push_back(kHex[byte & 15]);
  }
  name.append(suffix);
  return name;
}

// A new file under a random name in a directory, created exclusively.
struct NamedFile {
  std::string name;
  int fd;
};

[[nodiscard]] FsResult<NamedFile> create_named(int dirfd, std::string_view target_name,
                                               std::string_view suffix, mode_t mode) {
  for (int attempt = 1;; ++attempt) {
    auto name = random_name(target_name, suffix);
    if (!name) return std::unexpected(name.error());
    int fd = sys().openat(dirfd, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                          mode);
    if (fd >= 0) return NamedFile{std::move(*name), fd};
    if (errno != EEXIST || attempt == kNameAttempts) return std::unexpected(last_os_error());
  }
}

// Gives an unnamed file a random name in a directory.
[[nodiscard]] FsResult<std::string> link_unnamed(int fd, int dirfd, std::string_view target_name) {
  // Linking the descriptor itself takes a privilege; its /proc name takes none.
  char proc_path[32];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
  for (int attempt = 1;; ++attempt) {
    auto name = random_name(target_name, kTempSuffix);
    if (!name) return std::unexpected(name.error());
    if (sys().linkat(AT_FDCWD, proc_path, dirfd, name->c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return name;
    }
    if (errno == ENOENT && sys().linkat(fd, "", dirfd, name->c_str(), AT_EMPTY_PATH) == 0) {
      return name;
    }
    if (errno != EEXIST || attempt == kNameAttempts) return std::unexpected(last_os_error());
  }
}

// A directory held open, so that every step of a write names its files in the same one.
struct Directory {
  Fd fd;
  // Opened only to name files in (no read permission): it cannot be synced.
  bool syncable = true;
};

[[nodiscard]] FsResult<void> open_directory(std::string_view path, Directory& dir) {
  const std::string name(path);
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

// Copies the whole of `source` into `to`, from the first byte on.
[[nodiscard]] FsResult<void> copy_bytes(const std::string& source, int to) {
  Fd from(sys().openat(AT_FDCWD, source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0));
  if (!from.valid()) return os_error();
  std::vector<char> chunk(kCopyChunk);
  for (;;) {
    ssize_t n = sys().read(from.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    if (n == 0) return {};
    if (auto written = write_all(to, {chunk.data(), static_cast<std::size_t>(n)}); !written) {
      return written;
    }
  }
}

// Keeps the old content of `target` in a synced file of its own in `dir` (whose path, with
// its closing slash, is `prefix`); the file's path, or nothing where none could be made there.
std::optional<std::string> backup_in(const Directory& dir, const std::string& prefix,
                                     const std::string& target) {
  auto file = create_named(dir.fd.get(), name_of(target), kBackupSuffix, 0600);
  if (!file) return std::nullopt;
  Fd fd(file->fd);
  if (copy_bytes(target, fd.get()) && sys().fsync(fd.get()) == 0 && fd.close() &&
      sync_directory(dir)) {
    return prefix + file->name;
  }
  sys().unlinkat(dir.fd.get(), file->name.c_str(), 0);
  return std::nullopt;
}

// A backup beside the target where its directory takes one, else in the temporary directory.
std::optional<std::string> make_backup(const Directory* target_dir, const std::string& target) {
  if (target_dir != nullptr) {
    if (auto kept = backup_in(*target_dir, beside(target, ""), target)) return kept;
  }
  const char* tmpdir = std::getenv("TMPDIR");
  std::string temp = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  Directory dir;
  if (!open_directory(temp, dir)) return std::nullopt;
  if (!temp.ends_with('/')) temp.push_back('/');
  return backup_in(dir, temp, target);
}

// Writes over the file where it stands, behind a backup of its old content that is removed
// once the new content is whole and synced. What can refuse the write before the old content
// is touched (the file-size limit, room for the whole new length, holes included) is tried
// first, so that those failures leave the file whole and no backup behind. Any later failure
// carries the backup's path. Where no backup can be made anywhere, the file is written as a
// direct write would write it.
[[nodiscard]] FsResult<void> write_in_place(const std::string& target, const Directory* dir, int fd,
                                            std::string_view content) {
  struct stat st;
  if (sys().fstat(fd, &st) != 0) return os_error();
  const auto old_size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t new_size = content.size();
  if (auto fits = check_size_limit(new_size); !fits) return fits;

  // A backup longer than the limit could not be written anywhere.
  const std::optional<std::string> backup =
      within_size_limit(old_size) ? make_backup(dir, target) : std::nullopt;
  auto drop_backup = [&] {
    if (backup) sys().unlinkat(AT_FDCWD, backup->c_str(), 0);
  };
  auto failed = [&](FsError error) -> FsResult<void> {
    if (backup) return std::unexpected(std::move(error).with_backup(*backup));
    return std::unexpected(std::move(error));
  };

  if (new_size > 0) {
    int reserved;
    do {
      reserved = sys().fallocate(fd, 0, 0, static_cast<off_t>(new_size));
    } while (reserved != 0 && errno == EINTR);
    // Without a way to reserve room the write goes ahead, as a direct write would.
    if (reserved != 0 && errno != EOPNOTSUPP) {
      FsError refused = last_os_error();
      // Only the tail the reservation may have added goes again.
      if (new_size > old_size) sys().ftruncate(fd, static_cast<off_t>(old_size));
      drop_backup();
      return std::unexpected(std::move(refused));
    }
  }
  for (std::uint64_t at = 0; at < new_size;) {
    ssize_t n = sys().pwrite(fd, content.data() + at, new_size - at, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(last_os_error());
    }
    at += static_cast<std::uint64_t>(n);
  }
  if (new_size < old_size && sys().ftruncate(fd, static_cast<off_t>(new_size)) != 0) {
    return failed(last_os_error());
  }
  if (sys().fsync(fd) != 0) return failed(last_os_error());
  drop_backup();
  return {};
}

enum class Replaced : unsigned char { Done, WriteInPlace };

// Writes the content into a new file in `dir` and renames it over the target, named `name`
// there. Where the target exists, `existing` is its status and `source` an open descriptor
// of it, whose owner, group, permission bits, ACL and extended attributes the new file takes
// on; WriteInPlace where it cannot take them all or the directory takes no new file.
[[nodiscard]] FsResult<Replaced> replace(const Directory& dir, std::string_view name,
                                         std::string_view content, const struct stat* existing,
                                         int source, bool unnamed_first = true) {
  const bool exists = existing != nullptr;
  // A refusal to make a new file, or to give it what the old one has, only sends an
  // existing file in place; for a new one it is the error a direct write meets.
  auto refused = [&](int code) -> FsResult<Replaced> {
    if (exists && (code == EACCES || code == EPERM)) return Replaced::WriteInPlace;
    return std::unexpected(FsError::os(code));
  };
  // Only the owner reads the new bytes until the old file's permissions are copied over.
  const mode_t mode = exists ? 0600 : 0666;
  std::string temp_name;
  Fd file(unnamed_first ? sys().openat(dir.fd.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode)
                        : -1);
  const bool unnamed = file.valid();
  if (!unnamed) {
    // A file system or kernel without unnamed files says so in one of these ways.
    if (unnamed_first && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return refused(errno);
    }
    auto named = create_named(dir.fd.get(), name, kTempSuffix, mode);
    if (!named) return refused(named.error().code());
    temp_name = std::move(named->name);
    file.reset(named->fd);
  }
  auto discard = [&]() {
    if (!temp_name.empty()) sys().unlinkat(dir.fd.get(), temp_name.c_str(), 0);
  };
  auto failed = [&](FsError error) -> FsResult<Replaced> {
    discard();
    return std::unexpected(std::move(error));
  };
  auto in_place = [&]() -> FsResult<Replaced> {
    discard();
    return Replaced::WriteInPlace;
  };

  if (auto fits = check_size_limit(content.size()); !fits) return failed(fits.error());
  if (auto written = write_all(file.get(), content); !written) return failed(written.error());
  // After the content: a write by someone other than the owner clears set-user-ID bits and
  // file capabilities.
  if (exists && (sys().fchown(file.get(), existing->st_uid, existing->st_gid) != 0 ||
                 sys().copy_permissions(source, file.get()) != 0 ||
                 sys().copy_attributes(source, file.get()) != 0)) {
    return in_place();
  }
  if (sys().fsync(file.get()) != 0) return failed(last_os_error());
  if (unnamed) {
    auto linked = link_unnamed(file.get(), dir.fd.get(), name);
    // Without /proc, or where the file system refuses, a named file is tried instead, which
    // meets any lasting fault of the directory itself.
    if (!linked) return replace(dir, name, content, existing, source, false);
    temp_name = std::move(*linked);
  }
  if (auto closed = file.close(); !closed) return failed(closed.error());
  const std::string target_name(name);
  if (sys().renameat(dir.fd.get(), temp_name.c_str(), dir.fd.get(), target_name.c_str()) != 0) {
    const int code = errno;
    discard();
    // A sticky directory may refuse to replace a file that a direct write may change.
    return refused(code);
  }
  if (auto synced = sync_directory(dir); !synced) return std::unexpected(synced.error());
  return Replaced::Done;
}

}  // namespace

// Which way a file is written follows one rule: it is replaced by a new file only where the
// new file keeps everything the old one has (its other names, owner and group, permission
// bits, ACL and extended attributes) and its directory takes a new file; else it is written
// in place, behind a backup of its old content.
FsResult<void> write_file(const std::string& path, std::string_view content) {
  auto resolved = follow_links(path);
  if (!resolved) return std::unexpected(resolved.error());
  const std::string& target = *resolved;

  // Opening for writing, without truncating, asks for exactly the permission a direct
  // write needs and changes nothing.
  Fd fd(sys().openat(AT_FDCWD, target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY, 0));
  if (!fd.valid() && errno != ENOENT) return os_error();
  struct stat st;
  if (fd.valid()) {
    if (sys().fstat(fd.get(), &st) != 0) return os_error();
    // A device or pipe takes the bytes as they come; there is nothing to replace.
    if (!S_ISREG(st.st_mode)) return write_all(fd.get(), content);
  }
  const struct stat* existing = fd.valid() ? &st : nullptr;

  Directory dir;
  if (auto opened = open_directory(parent_of(target), dir); !opened) {
    if (existing == nullptr) return opened;
    return write_in_place(target, nullptr, fd.get(), content);
  }
  // Renaming would split a file with several names into two.
  if (existing != nullptr && st.st_nlink > 1) {
    return write_in_place(target, &dir, fd.get(), content);
  }
  auto replaced = replace(dir, name_of(target), content, existing, fd.get());
  if (!replaced) return std::unexpected(replaced.error());
  if (*replaced == Replaced::Done) return {};
  return write_in_place(target, &dir, fd.get(), content);
}

}  // namespace common
