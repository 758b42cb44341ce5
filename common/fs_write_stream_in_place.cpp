// A write in place of pieces as they come, straight into the file behind its backup: only
// under the lease, where no other program can write the file meanwhile and so no piece has
// to be compared before it is overwritten, nor the new bytes had again for another try.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs_write_parts.hpp"

namespace common::write_parts {

FsResult<bool> DirectInPlace::start(Target& t, std::uint64_t from) {
  t_ = &t;
  old_size_ = static_cast<std::uint64_t>(t.st.st_size);
  auto backup = make_backup(t, old_size_);
  if (!backup) return std::unexpected(backup.error());
  backup_ = std::move(*backup);
  // Changed before the lease: the ordinary way then finds it and tries again.
  auto as_read = unchanged_since_read(t);
  if (!as_read || !*as_read) {
    if (auto dropped = remove_backup(backup_); !dropped) return std::unexpected(dropped.error());
    if (!as_read) return std::unexpected(as_read.error());
    return false;
  }
  at_ = from;
  active_ = true;
  return true;
}

// Room is taken for each piece before it is written; where there is none (or the file-size
// limit is reached), the old content is put back and the error is that of a write refused
// before it starts: the file whole, no backup left.
FsResult<void> DirectInPlace::add(std::string_view piece) {
  const int fd = t_->fd.get();
  // After a failure that left the backup, the file is no longer this write's to touch.
  const auto failed = [&](FsError error) -> FsResult<void> {
    active_ = false;
    return std::unexpected(std::move(error).with_backup(backup_));
  };
  if (!within_size_limit(at_ + piece.size())) return refused(FsError::os(EFBIG));
  if (reserve_) {
    int reserved;
    do {
      reserved = sys().fallocate(fd, 0, static_cast<off_t>(at_), static_cast<off_t>(piece.size()));
    } while (reserved != 0 && errno == EINTR);
    if (reserved != 0 && errno == EOPNOTSUPP) {
      reserve_ = false;  // ext2, FAT: a full disk is the write's own error
    } else if (reserved != 0) {
      return refused(last_os_error());
    }
  }
  if (auto written = write_run_at(fd, piece, at_); !written) {
    const FsError& error = written.error();
    if (error == FsError::os(ENOSPC) || error == FsError::os(EDQUOT)) return refused(error);
    return failed(error);
  }
  at_ += piece.size();
  return {};
}

FsResult<void> DirectInPlace::finish() {
  const int fd = t_->fd.get();
  active_ = false;
  if (at_ < old_size_) {
    // Grown meanwhile by another program (its lease's break time passed): what it added
    // stays, as the old content does, and the new bytes are gone.
    if (!keeps_its_length(*t_, old_size_)) {
      if (auto restored = restore_from(backup_, fd, old_size_); !restored) {
        return std::unexpected(FsError(restored.error()).with_backup(backup_));
      }
      if (auto dropped = remove_backup(backup_); !dropped) return dropped;
      return std::unexpected(FsError::changed().with_path(t_->path));
    }
    if (sys().ftruncate(fd, static_cast<off_t>(at_)) != 0) {
      return std::unexpected(last_os_error().with_backup(backup_));
    }
  }
  if (sys().fsync(fd) != 0) return std::unexpected(last_os_error().with_backup(backup_));
  release_lease(*t_);
  return remove_backup(backup_);
}

void DirectInPlace::abandon() {
  if (active_) (void)refused(FsError::os(ECANCELED));
}

FsResult<void> DirectInPlace::refused(FsError error) {
  const int fd = t_->fd.get();
  active_ = false;
  if (auto restored = restore_from(backup_, fd, old_size_); !restored) {
    return std::unexpected(FsError(restored.error()).with_backup(backup_));
  }
  if (sys().ftruncate(fd, static_cast<off_t>(old_size_)) != 0 || sys().fsync(fd) != 0) {
    return std::unexpected(last_os_error().with_backup(backup_));
  }
  if (auto dropped = remove_backup(backup_); !dropped) return dropped;
  return std::unexpected(std::move(error));
}

}  // namespace common::write_parts
