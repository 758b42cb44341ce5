#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/fs_error.hpp"

namespace common {

// What the tools need of the file system; the system calls beneath go through
// system_calls.hpp.

enum class EntryType : std::uint8_t { Directory, Regular, Symlink, Other, Unknown };

enum class FileType : std::uint8_t { Directory, Regular, Other };

struct FileStatus {
  FileType type;
  dev_t device;
  ino_t inode;
  std::uint64_t size;  // in bytes, as the file system reports it
};

// Every open for reading: a FIFO or a device opens at once instead of waiting for a
// writer, and a terminal never becomes the controlling one.
inline constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// A descriptor of the read path, closed through system_calls() on every way out.
class ReadFd {
 public:
  ReadFd() = default;
  explicit ReadFd(int fd) : fd_(fd) {}
  ReadFd(ReadFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ReadFd& operator=(ReadFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~ReadFd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// Opens `name` relative to the directory open at `dir` (AT_FDCWD for the working
// directory) with kReadFlags and `extra` flags (O_DIRECTORY).
[[nodiscard]] FsResult<ReadFd> open_for_reading(int dir, const char* name, int extra = 0);

// The status of an open file.
[[nodiscard]] FsResult<FileStatus> status_of(int fd);
// The status of `name` relative to `dir`, following symbolic links; nothing where it
// cannot be determined (a dangling link, no permission).
std::optional<FileStatus> status_at(int dir, const char* name);

// The entries of a directory as one packed text: per entry one EntryType byte, the name
// and a NUL, in listing order, without "." and "..". Reading it again reuses the capacity,
// which stays near the listing's size: a walk holds one listing per level.
class Listing {
 public:
  // Reads every entry of the directory open at `dir`, replacing what was held, with
  // getdents64 into `scratch`, a buffer that every listing of a walk can share.
  [[nodiscard]] FsResult<void> read(int dir, std::string& scratch);

  struct Entry {
    EntryType type;
    const char* name;  // NUL-terminated
    std::size_t size;
    std::string_view view() const { return {name, size}; }
  };
  // The entry at `offset` and the offset of the next one; `offset` < size().
  Entry at(std::size_t offset, std::size_t& next) const;
  std::size_t size() const { return packed_.size(); }

 private:
  std::string packed_;
};

// Reads the rest of the file open at `fd` into `buffer`, after `front` NUL bytes,
// replacing its content and reusing its capacity. With `known`, the file's status as
// already taken; without, it is taken only where the first read fills the buffer, and a
// file found then not to be regular (a device) is the not-a-regular-file error. A short
// read of a regular file is its end. Too large a file to hold is error ENOMEM.
[[nodiscard]] FsResult<void> read_open_file(int fd, std::string& buffer, std::size_t front,
                                            const std::optional<FileStatus>& known);

// The status of the file a path names, following symbolic links; nothing where it
// cannot be determined (a dangling link, no permission).
std::optional<FileStatus> file_status(const std::string& path);

// Reads a whole regular file into `buffer`, replacing its content and reusing its
// capacity. With `front`, the file's bytes follow that many NUL bytes, room that a rewrite
// in place can grow into without moving the text. Anything but a regular file or a
// directory (whose read is EISDIR) is the not-a-regular-file error, found before a byte
// is read, so that a FIFO or a device never hangs the tool or fills its memory.
[[nodiscard]] FsResult<void> read_file(const std::string& path, std::string& buffer,
                                       std::size_t front = 0);
// As read_file, failing with the invalid-UTF-8 error when the bytes are not UTF-8.
[[nodiscard]] FsResult<void> read_utf8_file(const std::string& path, std::string& buffer,
                                            std::size_t front = 0);

// Writes a whole file, creating or replacing it, so that it is never left half written. A
// symbolic link is written through to the file it names; a device or pipe gets the bytes as
// they come. A regular file is replaced by a new one, written and synced in its directory
// and renamed over it, only where the new file keeps everything the old one has (its other
// names, owner and group, permission bits, ACL, extended attributes) and the directory takes
// a new file; else it is written in place behind a synced backup of its old content, which a
// failure midway leaves behind and names in the error (FsError::backup()). On failure the
// old content stays whole, in the file or in that backup, and the error is the one a direct
// write would give.
[[nodiscard]] FsResult<void> write_file(const std::string& path, std::string_view content);

}  // namespace common
