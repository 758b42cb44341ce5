#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/fd.hpp"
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

// A descriptor of the read path.
using ReadFd = Fd;

// openat, but where the file is under another process's write lease (EWOULDBLOCK for an open
// with O_NONBLOCK), opened again without it, which waits until that process is done writing.
int open_after_lease(int dir, const char* name, int flags, mode_t mode = 0);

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

// The buffer's size for a file's first read where its size is not known: most source files
// fit, so that one read takes them whole.
inline constexpr std::size_t kFirstReadSize = std::size_t{128} << 10;

// Reads the rest of the file open at `fd` into `buffer`, after `front` NUL bytes,
// replacing its content and reusing its capacity. With `known`, the file's status as
// already taken; without, it is taken only where the first read fills the buffer, and a
// file found then not to be regular (a device) is the not-a-regular-file error. A short
// read of a regular file is its end. Too large a file to hold is error ENOMEM. A file
// longer than `most` bytes is error EFBIG, found before more than `most` + 1 of its bytes
// are held, for a caller that reads such a file a part at a time instead.
[[nodiscard]] FsResult<void> read_open_file(
    int fd, std::string& buffer, std::size_t front, const std::optional<FileStatus>& known,
    std::uint64_t most = std::numeric_limits<std::uint64_t>::max());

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

// A reference to a callable, for the functions below that call back while they hold a file.
template <class Signature>
class FunctionRef;
template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
      FunctionRef(F&& f)  // NOLINT: converts like a function pointer
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// How update_file reads the old content: after how many NUL bytes (room for a rewrite in
// place to grow into, from the file's size), and whether it must be UTF-8.
struct ReadAs {
  std::size_t (*front)(std::uint64_t size) = nullptr;
  bool utf8 = true;
};

// The new content of a file from the old, which `text` holds after `front` NUL bytes. The
// view may point into `text`, which the transform may change.
using Transform = FunctionRef<std::string_view(std::string& text, std::size_t front)>;

// The one way every tool writes a file: lock it, read it, make the new content, and write
// it only where it differs from the old, as write_file does. The lock is an exclusive
// flock on the file (on its directory while it does not exist yet), held from before the
// read until the write is durable; a second writer waits for it, saying so on standard
// error after a moment, and then reads what the first left. Right before the file is
// replaced or overwritten its path must still name the file read, with the size and times
// it had; where another program changed it meanwhile the file is read and transformed
// again, a few times, and then the error is the changed-file error naming it. The file
// must exist (ENOENT) and be a regular file; `text` is left holding what was read and
// transformed.
[[nodiscard]] FsResult<void> update_file(const std::string& path, std::string& text, ReadAs how,
                                         Transform transform);

// Writes a whole file, creating or replacing it, so that it is never left half written, and
// leaves it untouched (inode, times) where it already holds exactly `content`. A symbolic
// link is written through to the file it names; a device or pipe gets the bytes as they
// come, and a FIFO without a reader is ENXIO rather than a wait. A regular file is replaced
// by a new one, written and synced in its directory and exchanged with it, only where the new
// file keeps everything the old one has (its other names, owner and group, every mode bit,
// ACL, extended attributes) and the directory takes and drops files; else it is written in
// place behind a synced backup of its old content, which a failure midway leaves behind and
// names in the error (FsError::backup()); where no backup can be made the error names the
// file and the file is left as it was. On failure the old content stays whole, in the file
// or in that backup. Temporary files of earlier runs that were stopped midway are removed
// under the lock; one that cannot be is an error naming it. Locking and the check before
// the write are those of update_file.
[[nodiscard]] FsResult<void> write_file(const std::string& path, std::string_view content);

// The same write of the pieces one after another, as if joined: compared with the old bytes
// piece by piece, and never joined in memory.
[[nodiscard]] FsResult<void> write_file(const std::string& path,
                                        std::span<const std::string_view> pieces);

// A write of a whole file whose content a producer makes in pieces, in order, each taken as
// it comes (compared with the old bytes and written on), so that it may be released once
// add() returns; finish() ends the write with every guarantee of write_file. The file is
// locked from the start, and a device or pipe gets each piece as it comes. Where the write
// needs the new content again (a write in place without the file's lease, another try after
// another program's change), it reads it back from a file of its own that the pieces went
// into; under the lease a file written in place takes them straight, behind its backup.
// Ended without finish(), it leaves the file as it was.
class PieceWrite {
 public:
  explicit PieceWrite(const std::string& path);
  PieceWrite(const PieceWrite&) = delete;
  PieceWrite& operator=(const PieceWrite&) = delete;
  ~PieceWrite();

  // After an error the pieces are dropped, and finish() gives it.
  void add(std::string_view piece);
  [[nodiscard]] FsResult<void> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The leftover-backup error where a write of `path` that was stopped midway left a backup of
// its old content, beside the file or in the temporary directory (a backup there is named
// after the file's device and inode and the user); nothing otherwise, and nothing where the
// file cannot be looked at (the write or read then meets that error itself). Found without
// writing, removing or waiting, as --diff and --check stop at it as a write would.
[[nodiscard]] FsResult<void> find_left_backup(const std::string& path);

// What a write to `path` would meet, found without writing or waiting: a regular file, no
// file yet, or a stream (device, FIFO with a reader), or the error the write's open would
// give (EISDIR for a directory, ENXIO for a FIFO without a reader).
enum class WriteTarget : std::uint8_t { Regular, Missing, Stream };
[[nodiscard]] FsResult<WriteTarget> probe_write_target(const std::string& path);

}  // namespace common
