// A write over the file where it stands, behind a backup.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/fs_write_parts.hpp"

namespace common::write_parts {

namespace {

// The piece compared right before it is overwritten where no lease is held: the window an
// edit of another program can still fall into. At 1 MiB, 1 of 120 edits made at random
// during a 20 MB write fell into it (ext2, the file held open elsewhere).
constexpr std::size_t kComparedPiece = std::size_t{64} << 10;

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

// Room for the whole new length, taken before the first old byte is overwritten. Without
// fallocate it is taken by writing what changes no byte of the old content: zeros over the
// holes the new text covers, then the new text's part beyond the old end (`tail_written`).
// A failure cuts back only the tail the reservation may have added; false from `cut` where
// that failed too.
[[nodiscard]] FsResult<void> reserve_room(int fd, const Bytes& content, std::uint64_t old_size,
                                          bool& tail_written, bool& cut) {
  const std::uint64_t new_size = content.size();
  tail_written = false;
  cut = true;
  if (new_size == 0) return {};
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
  if (!room && new_size > old_size && sys().ftruncate(fd, static_cast<off_t>(old_size)) != 0) {
    cut = false;
  }
  return room;
}

// The old bytes as they were read, for the compare right before each piece is overwritten:
// those kept where the times could not tell, else the backup's.
class OldBytes {
 public:
  OldBytes(const Target& t, const std::string& backup) : t_(t), backup_(backup) {}

  // Whether the target still holds the old bytes [at, at + size).
  [[nodiscard]] FsResult<bool> still_at(std::uint64_t at, std::size_t size) {
    if (!now_.bytes || !then_.bytes) return std::unexpected(FsError::os(ENOMEM));
    auto held = read_at(t_.fd.get(), now_.bytes.get(), size, at);
    if (!held || !*held) return held;
    if (t_.racy && t_.read_bytes.size() >= at + size) {
      return std::memcmp(now_.bytes.get(), t_.read_bytes.data() + at, size) == 0;
    }
    if (!from_.valid()) {
      from_.reset(sys().openat(AT_FDCWD, backup_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0));
      if (!from_.valid()) return std::unexpected(last_os_error());
    }
    auto kept = read_at(from_.get(), then_.bytes.get(), size, at);
    if (!kept || !*kept) return kept;
    return std::memcmp(now_.bytes.get(), then_.bytes.get(), size) == 0;
  }

 private:
  // Reads exactly `size` bytes at `at`; false where the file ends before.
  static FsResult<bool> read_at(int fd, char* into, std::size_t size, std::uint64_t at) {
    auto read = read_up_to(fd, into, size, at);
    if (!read) return std::unexpected(read.error());
    return *read == size;
  }

  const Target& t_;
  const std::string& backup_;
  Fd from_;
  Chunk now_;
  Chunk then_;
};

// Overwrites [0, head) with the new content; returns how far it got. Under the lease no other
// program can have the file open since the check: one that opens it now waits until the new
// content is synced, however the lease's break is asked for, and writes after it. Without a
// lease each piece of the old content is compared with the old bytes right before it is
// overwritten, so that another program's write lands in the piece being written at worst:
// where one landed ahead, the write stops before that piece.
[[nodiscard]] FsResult<std::uint64_t> overwrite(const Target& t, const Bytes& content,
                                                std::uint64_t head, const std::string& backup) {
  if (t.leased) {
    if (auto written = write_all_at(t.fd.get(), content.substr(0, head), 0); !written) {
      return std::unexpected(written.error());
    }
    return head;
  }
  const auto old_size = static_cast<std::uint64_t>(t.st.st_size);
  OldBytes old(t, backup);
  for (std::uint64_t at = 0; at < head; at += kComparedPiece) {
    const std::size_t piece = std::min<std::uint64_t>(kComparedPiece, head - at);
    if (at < old_size) {
      auto same = old.still_at(at, std::min<std::uint64_t>(piece, old_size - at));
      if (!same) return std::unexpected(same.error());
      if (!*same) return at;
    }
    if (auto written = write_all_at(t.fd.get(), content.substr(at, piece), at); !written) {
      return std::unexpected(written.error());
    }
  }
  return head;
}

}  // namespace

// Writes over the file where it stands, behind a backup of its old content that is removed
// once the new content is whole and synced; with no backup anywhere, nothing is written and
// the error names the file. What can refuse the write before the old content is touched
// (the file-size limit, room for the whole new length, holes included) is tried first, so
// that those failures leave the file whole and no backup behind. Any later failure carries
// the backup's path. A file that another program changed before the first byte is
// overwritten, changed ahead of a piece being overwritten, or whose length or name changed
// before the cut to a shorter length, is Changed, its old content put back.
[[nodiscard]] FsResult<Outcome> write_in_place(Target& t, const Bytes& content) {
  const int fd = t.fd.get();
  const auto old_size = static_cast<std::uint64_t>(t.st.st_size);
  const std::uint64_t new_size = content.size();
  if (auto fits = check_size_limit(new_size); !fits) return std::unexpected(fits.error());

  auto backup = make_backup(t, old_size);
  if (!backup) return std::unexpected(backup.error());
  auto failed = [&](FsError error) -> FsResult<Outcome> {
    return std::unexpected(std::move(error).with_backup(*backup));
  };
  // The file is whole here: an error goes without the backup.
  auto refused = [&](FsError error) -> FsResult<Outcome> {
    if (auto dropped = remove_backup(*backup); !dropped) return std::unexpected(dropped.error());
    return std::unexpected(std::move(error));
  };
  // Its first `size` bytes put back, the file is whole again and is read once more.
  auto put_back = [&](std::uint64_t size) -> FsResult<Outcome> {
    if (size > 0) {
      if (auto restored = restore_from(*backup, fd, size); !restored) {
        return failed(restored.error());
      }
    }
    if (auto dropped = remove_backup(*backup); !dropped) return std::unexpected(dropped.error());
    return Outcome::Changed;
  };
  auto as_read = unchanged_since_read(t);
  if (!as_read) return refused(as_read.error());
  if (!*as_read) return put_back(0);

  bool tail_written = false;
  bool cut = true;
  if (auto room = reserve_room(fd, content, old_size, tail_written, cut); !room) {
    return cut ? refused(room.error()) : failed(room.error());
  }
  const std::uint64_t head = tail_written ? old_size : new_size;
  auto written = overwrite(t, content, head, *backup);
  if (!written) return failed(written.error());
  if (*written < head) {
    // Another program wrote ahead of the piece being written: what this write put before it
    // and beyond the old end goes, and what that program wrote stays.
    if (new_size > old_size && sys().ftruncate(fd, static_cast<off_t>(old_size)) != 0) {
      return failed(last_os_error());
    }
    return put_back(*written);
  }
  if (new_size < old_size) {
    if (!keeps_its_length(t, old_size)) return put_back(new_size);
    if (sys().ftruncate(fd, static_cast<off_t>(new_size)) != 0) return failed(last_os_error());
  }
  if (sys().fsync(fd) != 0) return failed(last_os_error());
  release_lease(t);
  if (auto dropped = remove_backup(*backup); !dropped) return std::unexpected(dropped.error());
  return Outcome::Done;
}

}  // namespace common::write_parts
