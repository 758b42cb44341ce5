// A write that replaces the file by a new one, or makes a new file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs_write_parts.hpp"

namespace common::write_parts {

namespace {

// The new file of a replace, under a temporary name in the target's directory once it has
// one (or unnamed till then); removed again on every way out but the rename.
class NewFile {
 public:
  explicit NewFile(const Target& t) : t_(t) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Made unnamed where `unnamed_first` and the file system can, else under a random name;
  // with `mode`, which only the owner may read until the old file's permissions are given.
  [[nodiscard]] FsResult<void> open(bool unnamed_first, mode_t mode) {
    const int dir = t_.dir.fd.get();
    file_.reset(unnamed_first ? sys().openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode)
                              : -1);
    unnamed_ = file_.valid();
    if (unnamed_) return {};
    // A file system or kernel without unnamed files says so in one of these ways.
    if (unnamed_first && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return os_error();
    }
    auto named = create_named(dir, t_.stem, kTempSuffix, mode);
    if (!named) return std::unexpected(named.error());
    name_ = std::move(named->name);
    file_.reset(named->fd);
    return {};
  }

  // A file already written, unnamed: a spool's.
  void adopt(int fd) {
    file_.reset(fd);
    unnamed_ = true;
  }

  int fd() const { return file_.get(); }
  bool unnamed() const { return unnamed_; }
  const std::string& name() const { return name_; }
  void name_as(std::string name) { name_ = std::move(name); }
  [[nodiscard]] FsResult<void> close() { return file_.close(); }

  // A temporary file that cannot be removed again is named in an error of its own.
  [[nodiscard]] FsResult<void> discard() {
    if (name_.empty() || sys().unlinkat(t_.dir.fd.get(), name_.c_str(), 0) == 0 ||
        errno == ENOENT) {
      return {};
    }
    return std::unexpected(last_os_error().with_path(t_.prefix + name_));
  }
  // The error, with the file gone.
  FsResult<Outcome> failed(FsError error) {
    (void)discard();
    return std::unexpected(std::move(error));
  }
  // Another outcome than the rename, with the file gone.
  FsResult<Outcome> instead(FsResult<Outcome> outcome) {
    if (auto discarded = discard(); !discarded) return std::unexpected(discarded.error());
    return outcome;
  }

 private:
  const Target& t_;
  Fd file_;
  bool unnamed_ = false;
  std::string name_;
};

// A refusal to make a new file, or to give it what the old one has, only sends an existing
// file in place; for a new one it is the error a direct write meets.
FsResult<Outcome> refused(bool exists, int code) {
  if (exists && (code == EACCES || code == EPERM)) return Outcome::WriteInPlace;
  return std::unexpected(FsError::os(code));
}

// Gives the new file the old one's owner, group, permissions, ACL and extended attributes.
// After the content: a write by someone other than the owner clears set-user-ID bits and file
// capabilities; and after the owner, whose change clears them too.
bool takes_on(int file, int source, const struct stat& existing) {
  return sys().fchown(file, existing.st_uid, existing.st_gid) == 0 &&
         sys().copy_permissions(source, file) == 0 && sys().copy_attributes(source, file) == 0 &&
         ((existing.st_mode & 07000) == 0 || sys().fchmod(file, existing.st_mode & 07777) == 0);
}

// Whether the old file, exchanged away to the new file's name, is still as it was read: the
// exchange changed its status time, so only the content's is compared, and the bytes where
// the times cannot tell. A failed read of them is its own error.
[[nodiscard]] FsResult<bool> old_still_as_read(const Target& t, const NewFile& file,
                                               const struct stat& existing) {
  struct stat old;
  if (sys().fstatat(t.dir.fd.get(), file.name().c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 ||
      !same_content(old, existing)) {
    return false;
  }
  return holds_what_was_read(t);
}

// Puts the named new file in the target's place, checked right before and, where the two
// were exchanged, right after: exchanged rather than renamed over, the old file can still be
// looked at, as another program may have written it in the instant since the check. A new
// file's name is taken only where no other file has it by then.
[[nodiscard]] FsResult<Outcome> rename_checked(Target& t, NewFile& file,
                                               const struct stat* existing) {
  const bool exists = existing != nullptr;
  if (!exists) {
    if (!still_as_read(t.dir, t.name.c_str(), nullptr)) return file.instead(Outcome::Changed);
  } else if (auto as_read = unchanged_since_read(t); !as_read || !*as_read) {
    return as_read ? file.instead(Outcome::Changed) : file.failed(as_read.error());
  } else if (t.leased && !lease_intact(t)) {
    // Another program opened the file since the check: its descriptor must stay on the file
    // at the path, so the write starts again rather than exchange it away.
    return file.instead(Outcome::Changed);
  }
  const int fd = t.dir.fd.get();
  const unsigned how = exists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  bool exchanged = exists;
  int renamed = sys().renameat(fd, file.name().c_str(), fd, t.name.c_str(), how);
  if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
    exchanged = false;  // a file system without either
    renamed = sys().renameat(fd, file.name().c_str(), fd, t.name.c_str(), 0);
  }
  if (renamed != 0) {
    const int code = errno;
    if (code == EEXIST) return file.instead(Outcome::Changed);
    // A sticky directory may refuse to replace a file that a direct write may change.
    return file.instead(refused(exists, code));
  }
  if (exchanged) {
    // A program that opened the file since the check holds the old one, which must stay.
    auto as_read = old_still_as_read(t, file, *existing);
    if (as_read && *as_read && t.leased && !lease_intact(t)) as_read = false;
    if (!as_read || !*as_read) {
      // Put back, the other program's file (or the one that could not be compared) is where
      // it was and ours goes.
      if (sys().renameat(fd, file.name().c_str(), fd, t.name.c_str(), RENAME_EXCHANGE) != 0) {
        return std::unexpected(FsError::changed().with_path(t.prefix + file.name()));
      }
      return as_read ? file.instead(Outcome::Changed) : file.failed(as_read.error());
    }
    release_lease(t);
    if (auto dropped = file.discard(); !dropped) return std::unexpected(dropped.error());
  }
  if (auto synced = sync_directory(t.dir); !synced) return std::unexpected(synced.error());
  return Outcome::Done;
}

}  // namespace

// Writes the content into a new file in the target's directory and renames it over the
// target. Where the target exists, `existing` is its status as read, and the new file takes
// on its owner, group, mode bits, ACL and extended attributes; WriteInPlace where it cannot
// take them all or the directory takes no new file; Changed where the path no longer names
// the file read (or, for a new file, where one appeared), checked right before the rename.
[[nodiscard]] FsResult<Outcome> replace(Target& t, const Bytes& content,
                                        const struct stat* existing, bool unnamed_first) {
  const bool exists = existing != nullptr;
  NewFile file(t);
  const int spooled =
      unnamed_first && content.spool() != nullptr ? content.spool()->take_as_new_file(exists) : -1;
  if (spooled >= 0) {
    file.adopt(spooled);  // the content is in it already
  } else {
    if (auto opened = file.open(unnamed_first, exists ? 0600 : 0666); !opened) {
      return refused(exists, opened.error().code());
    }
    if (auto fits = check_size_limit(content.size()); !fits) return file.failed(fits.error());
    if (auto written = write_bytes(file.fd(), content); !written) {
      return file.failed(written.error());
    }
  }
  if (exists && !takes_on(file.fd(), t.fd.get(), *existing)) {
    return file.instead(Outcome::WriteInPlace);
  }
  if (sys().fsync(file.fd()) != 0) return file.failed(last_os_error());
  // A new file takes its name in one step, which fails where another program made one since.
  if (file.unnamed() && !exists) {
    if (link_as(file.fd(), t.dir.fd.get(), t.name.c_str()) == 0) {
      if (auto closed = file.close(); !closed) return std::unexpected(closed.error());
      if (auto synced = sync_directory(t.dir); !synced) return std::unexpected(synced.error());
      return Outcome::Done;
    }
    if (errno == EEXIST) return Outcome::Changed;
  }
  if (file.unnamed()) {
    auto linked = link_unnamed(file.fd(), t.dir.fd.get(), t.stem, kTempSuffix);
    // Without /proc, or where the file system refuses, a named file is tried instead, which
    // meets any lasting fault of the directory itself.
    if (!linked) return replace(t, content, existing, false);
    file.name_as(std::move(*linked));
  }
  if (auto closed = file.close(); !closed) return file.failed(closed.error());
  return rename_checked(t, file, existing);
}

// A new file in a directory that never drops a name: made under its own name at once, as a
// direct write would, since a temporary name there could not be renamed away.
[[nodiscard]] FsResult<Outcome> create_in_place(const Target& t, const Bytes& content) {
  if (auto fits = check_size_limit(content.size()); !fits) return std::unexpected(fits.error());
  Fd file(sys().openat(t.dir.fd.get(), t.name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
  if (!file.valid()) {
    if (errno == EEXIST) return Outcome::Changed;
    return std::unexpected(last_os_error());
  }
  if (auto written = write_bytes(file.get(), content); !written)
    return std::unexpected(written.error());
  if (sys().fsync(file.get()) != 0) return std::unexpected(last_os_error());
  if (auto closed = file.close(); !closed) return std::unexpected(closed.error());
  if (auto synced = sync_directory(t.dir); !synced) return std::unexpected(synced.error());
  return Outcome::Done;
}

}  // namespace common::write_parts
