// A write over the file where it stands, behind a backup.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs_write_parts.hpp"

namespace common::write_parts {

namespace {

// Writes zeros over the holes of the open file below `end`: its content stays as it is, and
// the room the holes lacked is taken.
[[nodiscard]] FsResult<void> fill_holes(int fd, std::uint64_t end) {
  std::unique_ptr<char[]> zeros;
  for (auto at = static_cast<off_t>(0); static_cast<std::uint64_t>(at) < end;) {
    const off_t hole = sys().lseek(fd, at, SEEK_HOLE);
    // A file system that cannot tell holes shows none.
    if (hole < 0) return errno == EINVAL || errno == ENXIO ? FsResult<void>{} : os_error();
    if (static_cast<std::uint64_t>(hole) >= end) return {};
    off_t data = sys().lseek(fd, hole, SEEK_DATA);
    if (data < 0) {
      if (errno != ENXIO) return os_error();
      data = static_cast<off_t>(end);  // a hole up to the end of the file
    }
    const auto stop = std::min(static_cast<std::uint64_t>(data), end);
    if (!zeros) zeros.reset(new (std::nothrow) char[kCopyChunk]());
    if (!zeros) return std::unexpected(FsError::os(ENOMEM));
    for (auto from = static_cast<std::uint64_t>(hole); from < stop;) {
      const std::size_t piece = std::min<std::uint64_t>(kCopyChunk, stop - from);
      if (auto written = write_run_at(fd, {zeros.get(), piece}, from); !written) return written;
      from += piece;
    }
    at = static_cast<off_t>(stop);
  }
  return {};
}

}  // namespace

// Writes over the file where it stands, behind a backup of its old content that is removed
// once the new content is whole and synced; with no backup anywhere, nothing is written and
// the error names the file. What can refuse the write before the old content is touched
// (the file-size limit, room for the whole new length, holes included) is tried first, so
// that those failures leave the file whole and no backup behind. Any later failure carries
// the backup's path. A file that another program changed before the first byte is
// overwritten, or whose length or name changed before the cut to a shorter length, is
// Changed, its old content put back.
[[nodiscard]] FsResult<Outcome> write_in_place(const Target& t, const Bytes& content) {
  const int fd = t.fd.get();
  const auto old_size = static_cast<std::uint64_t>(t.st.st_size);
  const std::uint64_t new_size = content.size();
  if (auto fits = check_size_limit(new_size); !fits) return std::unexpected(fits.error());

  auto backup = make_backup(t, old_size);
  if (!backup) {
    if (!backup.error().path().empty()) return std::unexpected(backup.error());
    return std::unexpected(std::move(backup.error()).with_path(t.path));
  }
  auto drop_backup = [&]() -> FsResult<void> {
    if (sys().unlinkat(AT_FDCWD, backup->c_str(), 0) == 0 || errno == ENOENT) return {};
    return std::unexpected(last_os_error().with_path(*backup));
  };
  auto failed = [&](FsError error) -> FsResult<Outcome> {
    return std::unexpected(std::move(error).with_backup(*backup));
  };
  // The file is whole here: an error goes without the backup.
  auto refused = [&](FsError error) -> FsResult<Outcome> {
    if (auto dropped = drop_backup(); !dropped) return std::unexpected(dropped.error());
    return std::unexpected(std::move(error));
  };
  auto as_read = unchanged_since_read(t);
  if (!as_read) return refused(as_read.error());
  if (!*as_read) {
    if (auto dropped = drop_backup(); !dropped) return std::unexpected(dropped.error());
    return Outcome::Changed;
  }

  // Room for the whole new length. Without fallocate it is taken by writing what changes no
  // byte of the old content: zeros over the holes the new text covers, then the new text's
  // part beyond the old end.
  bool tail_written = false;
  if (new_size > 0) {
    int reserved;
    do {
      reserved = sys().fallocate(fd, 0, 0, static_cast<off_t>(new_size));
    } while (reserved != 0 && errno == EINTR);
    FsResult<void> room;
    if (reserved != 0) room = std::unexpected(last_os_error());
    if (!room && room.error() == FsError::os(EOPNOTSUPP)) {
      room = fill_holes(fd, std::min(old_size, new_size));
      if (room && new_size > old_size) {
        room = write_all_at(fd, content.substr(old_size), old_size);
        tail_written = room.has_value();
      }
    }
    if (!room) {
      // Only the tail the reservation may have added goes again.
      if (new_size > old_size && sys().ftruncate(fd, static_cast<off_t>(old_size)) != 0) {
        return failed(room.error());
      }
      return refused(room.error());
    }
  }
  const std::uint64_t head = tail_written ? old_size : new_size;
  if (auto written = write_all_at(fd, content.substr(0, head), 0); !written) {
    return failed(written.error());
  }
  if (new_size < old_size) {
    if (!keeps_its_length(t, old_size)) {
      if (auto restored = restore_from(*backup, fd, new_size); !restored) {
        return failed(restored.error());
      }
      if (auto dropped = drop_backup(); !dropped) return std::unexpected(dropped.error());
      return Outcome::Changed;
    }
    if (sys().ftruncate(fd, static_cast<off_t>(new_size)) != 0) return failed(last_os_error());
  }
  if (sys().fsync(fd) != 0) return failed(last_os_error());
  if (auto dropped = drop_backup(); !dropped) return std::unexpected(dropped.error());
  return Outcome::Done;
}

}  // namespace common::write_parts
