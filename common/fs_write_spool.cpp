// Where the new content of a write in pieces is kept while the write may need it again.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "common/fs_write_parts.hpp"

namespace common::write_parts {

namespace {

constexpr int kSpoolFlags = O_TMPFILE | O_RDWR | O_CLOEXEC;

}  // namespace

FsResult<std::size_t> read_up_to(int fd, char* into, std::size_t count, std::uint64_t at) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = sys().pread(fd, into + done, count - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(last_os_error());
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void Spool::open(const Target& t, bool exists) {
  for_existing_ = exists;
  // The mode a replace's new file is made with: only the owner may read it until it takes
  // the old file's.
  fd_.reset(sys().openat(t.dir.fd.get(), ".", kSpoolFlags, exists ? 0600 : 0666));
  beside_ = fd_.valid();
  if (!beside_) fd_.reset(sys().openat(AT_FDCWD, temp_dir_path().c_str(), kSpoolFlags, 0600));
  memory_ = !fd_.valid();
}

FsResult<void> Spool::append(std::string_view piece) {
  if (!memory_) {
    // A file past the size limit, or one that finds no room, leaves the errors to the write
    // of the whole, which meets them where a direct write would.
    if (within_size_limit(size_ + piece.size()) && write_run_at(fd_.get(), piece, size_)) {
      size_ += piece.size();
      return {};
    }
    if (auto moved = to_memory(); !moved) return moved;
  }
  try {
    held_.append(piece);
  } catch (const std::bad_alloc&) {
    return std::unexpected(FsError::os(ENOMEM));
  } catch (const std::length_error&) {
    return std::unexpected(FsError::os(ENOMEM));
  }
  size_ += piece.size();
  return {};
}

FsResult<void> Spool::append_from(int fd, std::uint64_t count) {
  if (!chunk_) chunk_.reset(new (std::nothrow) char[kCopyChunk]);
  if (!chunk_) return std::unexpected(FsError::os(ENOMEM));
  for (std::uint64_t at = 0; at < count;) {
    const std::size_t want = std::min<std::uint64_t>(kCopyChunk, count - at);
    auto read = read_up_to(fd, chunk_.get(), want, at);
    if (!read) return std::unexpected(read.error());
    if (*read != want) return std::unexpected(FsError::os(EIO));  // cut meanwhile
    if (auto appended = append({chunk_.get(), want}); !appended) return appended;
    at += want;
  }
  return {};
}

FsResult<void> Spool::to_memory() {
  try {
    held_.resize(size_);
  } catch (const std::bad_alloc&) {
    return std::unexpected(FsError::os(ENOMEM));
  } catch (const std::length_error&) {
    return std::unexpected(FsError::os(ENOMEM));
  }
  auto read = read_up_to(fd_.get(), held_.data(), held_.size(), 0);
  if (!read) return std::unexpected(read.error());
  if (*read != size_) return std::unexpected(FsError::os(EIO));
  fd_.reset();
  memory_ = true;
  beside_ = false;
  return {};
}

FsResult<std::string_view> Spool::read(std::uint64_t at, std::size_t count) {
  if (!chunk_) chunk_.reset(new (std::nothrow) char[kCopyChunk]);
  if (!chunk_) return std::unexpected(FsError::os(ENOMEM));
  auto read = read_up_to(fd_.get(), chunk_.get(), std::min(count, kCopyChunk), at);
  if (!read) return std::unexpected(read.error());
  return std::string_view(chunk_.get(), *read);
}

FsResult<bool> Spool::copy_to(int fd, std::uint64_t from, std::uint64_t count, std::uint64_t at) {
  if (memory_) return false;
  auto from_at = static_cast<off_t>(from);
  auto to_at = static_cast<off_t>(at);
  for (std::uint64_t done = 0; done < count;) {
    const ssize_t n = sys().copy_file_range(fd_.get(), &from_at, fd, &to_at,
                                            std::min<std::uint64_t>(count - done, kCopyChunk * 64));
    if (n < 0 && errno == EINTR) continue;
    // File systems, or kernels, that cannot copy between these two files.
    if (n < 0 && done == 0 &&
        (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      return false;
    }
    if (n < 0) return std::unexpected(last_os_error());
    if (n == 0) return std::unexpected(FsError::os(EIO));  // the spool was cut
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

int Spool::take_as_new_file(bool exists) {
  if (!beside_ || exists != for_existing_) return -1;
  beside_ = false;  // once: a file named and put back is not unnamed again
  return sys().fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
}

}  // namespace common::write_parts
