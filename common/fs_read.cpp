#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "common/fs.hpp"
#include "common/system_calls.hpp"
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

FileType file_type(mode_t mode) {
  return S_ISDIR(mode) ? FileType::Directory : S_ISREG(mode) ? FileType::Regular : FileType::Other;
}

FileStatus status_from(const struct stat& st) {
  return FileStatus{file_type(st.st_mode), st.st_dev, st.st_ino,
                    static_cast<std::uint64_t>(st.st_size)};
}

// One getdents64 call fills at most this much of a listing.
constexpr std::size_t kListingChunk = std::size_t{64} << 10;

// The offsets of struct linux_dirent64: d_ino, d_off, d_reclen, d_type, d_name.
constexpr std::size_t kRecordLength = 16;
constexpr std::size_t kRecordType = 18;
constexpr std::size_t kRecordName = 19;

// A file larger than the machine's memory cannot be held, whatever an allocation with
// overcommitted memory would promise: it is refused before any byte is asked for.
std::uint64_t memory_bytes() {
  static const std::uint64_t bytes = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page)
               : std::uint64_t{1} << 62;
  }();
  return bytes;
}

}  // namespace

int open_after_lease(int dir, const char* name, int flags, mode_t mode) {
  int fd = system_calls().openat(dir, name, flags, mode);
  // Only a lease makes an open of a file say so: a FIFO or a device opens at once.
  if (fd < 0 && errno == EWOULDBLOCK && (flags & O_NONBLOCK) != 0) {
    fd = system_calls().openat(dir, name, flags & ~O_NONBLOCK, mode);
  }
  return fd;
}

FsResult<ReadFd> open_for_reading(int dir, const char* name, int extra) {
  int fd;
  do {
    fd = open_after_lease(dir, name, kReadFlags | extra);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_os_error());
  return ReadFd(fd);
}

FsResult<FileStatus> status_of(int fd) {
  struct stat st;
  if (system_calls().fstat(fd, &st) != 0) return std::unexpected(last_os_error());
  return status_from(st);
}

std::optional<FileStatus> status_at(int dir, const char* name) {
  struct stat st;
  if (system_calls().fstatat(dir, name, &st, 0) != 0) return std::nullopt;
  return status_from(st);
}

FsResult<void> Listing::read(int dir, std::string& scratch) {
  packed_.clear();
  while (true) {
    ssize_t got = 0;
    scratch.resize_and_overwrite(kListingChunk, [&](char* data, std::size_t size) {
      got = system_calls().getdents64(dir, data, size);
      return got > 0 ? static_cast<std::size_t>(got) : 0;
    });
    if (got < 0) {
      if (errno == EINTR) continue;
      const FsError error = last_os_error();
      packed_.clear();
      return std::unexpected(error);
    }
    if (got == 0) return {};
    for (std::size_t at = 0; at < scratch.size();) {
      const char* record = scratch.data() + at;
      std::uint16_t length;
      std::memcpy(&length, record + kRecordLength, sizeof length);
      at += length;
      const std::string_view name = record + kRecordName;
      if (name == "." || name == "..") continue;
      packed_.push_back(
          static_cast<char>(entry_type(static_cast<unsigned char>(record[kRecordType]))));
      packed_.append(name.data(), name.size() + 1);  // with its NUL
    }
  }
}

Listing::Entry Listing::at(std::size_t offset, std::size_t& next) const {
  const char* name = packed_.data() + offset + 1;
  const std::size_t size = std::strlen(name);
  next = offset + size + 2;
  return Entry{static_cast<EntryType>(packed_[offset]), name, size};
}

namespace {

// Where a read of a file stands: the bytes held, and how the last read into them ended.
struct ReadState {
  std::size_t used = 0;
  int error = 0;
  bool at_end = false;
  bool full = false;
};

// The room for the next read once the last one filled `capacity`: twice as much, or the
// size the file now reports and a byte more, within `held_at_most`; the error where the
// file cannot be held.
FsResult<std::size_t> grown_capacity(int fd, std::size_t front, std::uint64_t most,
                                     std::size_t capacity, std::size_t held_at_most,
                                     std::size_t max_size, std::size_t used,
                                     std::optional<std::uint64_t>& expected) {
  if (used >= held_at_most) return std::unexpected(FsError::os(EFBIG));
  if (!expected) {
    // Only a file longer than the common case costs a status: where it is no regular
    // file after all (a device swapped in), reading on would never end.
    auto status = status_of(fd);
    if (!status) return std::unexpected(status.error());
    if (status->type != FileType::Regular) return std::unexpected(FsError::not_regular_file());
    expected = status->size;
    if (*expected > most) return std::unexpected(FsError::os(EFBIG));
  }
  if (*expected >= memory_bytes()) return std::unexpected(FsError::os(ENOMEM));
  // One byte beyond the reported size lets a file that has grown since show it at once.
  std::size_t wanted = capacity * 2;
  if (*expected < max_size - front - 1) {
    wanted = std::max<std::size_t>(wanted, front + *expected + 1);
  }
  if (wanted <= capacity || wanted > max_size || wanted - front > memory_bytes()) {
    return std::unexpected(FsError::os(ENOMEM));
  }
  return std::min(wanted, held_at_most);
}

// Reads `fd` into data[state.used, size) until its end, an error or a full buffer, the
// first `front` bytes zeroed.
void read_into(int fd, char* data, std::size_t size, std::size_t front,
               const std::optional<std::uint64_t>& expected, ReadState& state) {
  if (state.used < front) {
    std::memset(data, 0, front);
    state.used = front;
  }
  while (true) {
    ssize_t n = system_calls().read(fd, data + state.used, size - state.used);
    if (n < 0) {
      if (errno == EINTR) continue;
      state.error = errno;
      return;
    }
    if (n == 0) {
      state.at_end = true;
      return;
    }
    state.used += static_cast<std::size_t>(n);
    if (state.used == size) {
      state.full = true;
      return;
    }
    // Short of the size it had when opened: more is coming.
    if (expected && state.used < front + *expected) continue;
    // A short read of a regular file is its end: asking once more only to hear of the end
    // would cost a call per file.
    state.at_end = true;
    return;
  }
}

}  // namespace

FsResult<void> read_open_file(int fd, std::string& buffer, std::size_t front,
                              const std::optional<FileStatus>& known, std::uint64_t most) {
  buffer.clear();
  std::optional<std::uint64_t> expected;
  if (known) expected = known->size;
  if (expected && *expected > most) return std::unexpected(FsError::os(EFBIG));
  // One byte beyond `most` shows a longer file.
  const std::size_t held_at_most = most < buffer.max_size() - front - 1
                                       ? front + static_cast<std::size_t>(most) + 1
                                       : buffer.max_size();
  std::size_t capacity =
      std::min(std::max(buffer.capacity(), front + kFirstReadSize), held_at_most);
  ReadState state;
  while (!state.at_end && state.error == 0) {
    if (state.full) {
      auto grown = grown_capacity(fd, front, most, capacity, held_at_most, buffer.max_size(),
                                  state.used, expected);
      if (!grown) {
        buffer.clear();
        return std::unexpected(grown.error());
      }
      capacity = *grown;
    } else if (expected && *expected >= memory_bytes()) {
      return std::unexpected(FsError::os(ENOMEM));
    } else if (expected && *expected < buffer.max_size() - front - 1) {
      capacity = std::min(std::max(capacity, front + static_cast<std::size_t>(*expected) + 1),
                          held_at_most);
    }
    state.full = false;
    try {
      // The bytes are read straight into the string: growing it never zero-fills them first.
      buffer.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
        read_into(fd, data, size, front, expected, state);
        return state.used;
      });
    } catch (const std::bad_alloc&) {
      buffer.clear();
      return std::unexpected(FsError::os(ENOMEM));
    } catch (const std::length_error&) {
      buffer.clear();
      return std::unexpected(FsError::os(ENOMEM));
    }
  }
  if (state.error != 0) {
    buffer.clear();
    return std::unexpected(FsError::os(state.error));
  }
  return {};
}

FsResult<void> read_file(const std::string& path, std::string& buffer, std::size_t front) {
  buffer.clear();
  auto fd = open_for_reading(AT_FDCWD, path.c_str());
  if (!fd) return std::unexpected(fd.error());
  auto status = status_of(fd->get());
  if (!status) return std::unexpected(status.error());
  // A directory reads as EISDIR, as a direct read reports it; anything else that is not a
  // regular file could block or never end.
  if (status->type == FileType::Other) return std::unexpected(FsError::not_regular_file());
  std::optional<FileStatus> known;
  if (status->type == FileType::Regular) known = *status;
  return read_open_file(fd->get(), buffer, front, known);
}

FsResult<void> read_utf8_file(const std::string& path, std::string& buffer, std::size_t front) {
  if (auto read = read_file(path, buffer, front); !read) return read;
  if (!is_valid_utf8(std::string_view(buffer).substr(front))) {
    buffer.clear();
    return std::unexpected(FsError::invalid_utf8());
  }
  return {};
}

}  // namespace common
