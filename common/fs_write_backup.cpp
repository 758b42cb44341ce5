// The backup of a file's old content that a write in place keeps until the new one is whole.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/fs_write_parts.hpp"

namespace common::write_parts {

namespace {

// Copies the whole of the open file `from` into `to`, from the first byte on.
[[nodiscard]] FsResult<void> copy_bytes(int from, int to) {
  Chunk chunk;
  if (!chunk.bytes) return std::unexpected(FsError::os(ENOMEM));
  for (off_t at = 0;;) {
    ssize_t n = sys().pread(from, chunk.bytes.get(), kCopyChunk, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    if (n == 0) return {};
    if (auto written = write_all(to, {chunk.bytes.get(), static_cast<std::size_t>(n)}); !written) {
      return written;
    }
    at += n;
  }
}

// Keeps the old content of the open file `source` in a synced file of its own in `dir`
// (whose path, with its closing slash, is `prefix`), which takes its backup name only once
// whole. It is made unnamed and linked in then, so that a stop midway leaves nothing; where
// the file system has no unnamed files, under a temporary name, which the next write of the
// target removes.
[[nodiscard]] FsResult<std::string> backup_in(const Directory& dir, const std::string& prefix,
                                              std::string_view stem, int source) {
  Fd unnamed(sys().openat(dir.fd.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (unnamed.valid()) {
    FsResult<void> made = copy_bytes(source, unnamed.get());
    if (made && sys().fsync(unnamed.get()) != 0) made = os_error();
    if (!made) return std::unexpected(made.error());
    // Without /proc, or where the file system refuses, a named file is tried instead.
    if (auto name = link_unnamed(unnamed.get(), dir.fd.get(), stem, kBackupSuffix)) {
      made = unnamed.close();
      if (made) made = sync_directory(dir);
      if (made) return prefix + *name;
      sys().unlinkat(dir.fd.get(), name->c_str(), 0);
      return std::unexpected(made.error());
    }
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return std::unexpected(last_os_error());
  }
  auto file = create_named(dir.fd.get(), stem, kTempSuffix, 0600);
  if (!file) return std::unexpected(file.error());
  Fd fd(file->fd);
  std::string name = file->name.substr(0, file->name.size() - kTempSuffix.size());
  name.append(kBackupSuffix);
  FsResult<void> made = copy_bytes(source, fd.get());
  if (made && sys().fsync(fd.get()) != 0) made = os_error();
  if (made) made = fd.close();
  if (made && sys().renameat(dir.fd.get(), file->name.c_str(), dir.fd.get(), name.c_str(),
                             RENAME_NOREPLACE) != 0) {
    // A file system that cannot refuse to replace: the name is random anyway.
    if ((errno != EINVAL && errno != ENOSYS) ||
        sys().renameat(dir.fd.get(), file->name.c_str(), dir.fd.get(), name.c_str(), 0) != 0) {
      made = os_error();
    }
  }
  if (made) {
    if (made = sync_directory(dir); made) return prefix + name;
    sys().unlinkat(dir.fd.get(), name.c_str(), 0);
    return std::unexpected(made.error());
  }
  sys().unlinkat(dir.fd.get(), file->name.c_str(), 0);
  return std::unexpected(made.error());
}

// Errors that are the temporary directory's own, not the backup's: named as that folder.
bool is_folder_error(int code) {
  return code == ENOENT || code == ENOTDIR || code == ELOOP || code == EACCES || code == EPERM ||
         code == EROFS || code == ENAMETOOLONG;
}

// A backup beside the target where its directory takes one, else in the temporary
// directory, under a name that says whose it is; the error of the last place tried where
// neither does, naming the temporary directory where it is about that folder.
[[nodiscard]] FsResult<std::string> backup_anywhere(const Target& t, std::uint64_t old_size) {
  // A backup longer than the file-size limit could not be written anywhere.
  if (!within_size_limit(old_size)) return std::unexpected(FsError::os(EFBIG));
  if (!t.dir_keeps_names) {
    auto kept = backup_in(t.dir, t.prefix, t.stem, t.fd.get());
    if (kept) return kept;
  }
  std::string temp = temp_dir_path();
  Directory dir;
  if (auto opened = open_directory(temp, dir); !opened) {
    return std::unexpected(std::move(opened.error()).with_path(temp));
  }
  const std::string shown = temp;
  if (!temp.ends_with('/')) temp.push_back('/');
  auto kept = backup_in(dir, temp, own_stem(t.name, owner_tag(t.st)), t.fd.get());
  if (!kept && kept.error().is_os() && is_folder_error(kept.error().code())) {
    return std::unexpected(std::move(kept.error()).with_path(shown));
  }
  return kept;
}

}  // namespace

[[nodiscard]] FsResult<std::string> make_backup(const Target& t, std::uint64_t old_size) {
  auto backup = backup_anywhere(t, old_size);
  if (!backup && backup.error().path().empty()) {
    return std::unexpected(std::move(backup.error()).with_path(t.path));
  }
  return backup;
}

[[nodiscard]] FsResult<void> remove_backup(const std::string& backup) {
  if (sys().unlinkat(AT_FDCWD, backup.c_str(), 0) == 0 || errno == ENOENT) return {};
  return std::unexpected(last_os_error().with_path(backup));
}

// Puts the first `size` bytes of the backup at `backup` back over the open file's, synced.
[[nodiscard]] FsResult<void> restore_from(const std::string& backup, int fd, std::uint64_t size) {
  Fd from(sys().openat(AT_FDCWD, backup.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0));
  if (!from.valid()) return os_error();
  Chunk chunk;
  if (!chunk.bytes) return std::unexpected(FsError::os(ENOMEM));
  for (std::uint64_t at = 0; at < size;) {
    const std::size_t want = std::min<std::uint64_t>(kCopyChunk, size - at);
    ssize_t n = sys().pread(from.get(), chunk.bytes.get(), want, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    if (n == 0) break;
    const std::string_view piece(chunk.bytes.get(), static_cast<std::size_t>(n));
    if (auto written = write_run_at(fd, piece, at); !written) return written;
    at += static_cast<std::uint64_t>(n);
  }
  if (sys().fsync(fd) != 0) return os_error();
  return {};
}

}  // namespace common::write_parts
