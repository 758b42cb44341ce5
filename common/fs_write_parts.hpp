#pragma once

// The parts of the safe write (fs.hpp's write_file and update_file), shared by its files
// alone: names and directories, the checks that the file is still as read, locking and
// leftovers, backups, the write in place and the replace.

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "common/fd.hpp"
#include "common/fs.hpp"
#include "common/system_calls.hpp"

namespace common::write_parts {

inline constexpr std::string_view kTempSuffix = ".tmp";
inline constexpr std::string_view kBackupSuffix = ".backup";
// The piece of the old content copied at a time into a backup, or compared with the new.
inline constexpr std::size_t kCopyChunk = std::size_t{1} << 20;
inline constexpr int kTargetFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

inline SystemCalls& sys() { return system_calls(); }

[[nodiscard]] inline FsResult<void> os_error() { return std::unexpected(last_os_error()); }

// Names and directories (fs_write_names.cpp).

std::string_view parent_of(std::string_view path);
std::string_view name_of(std::string_view path);
// Follows symbolic links in the last component, as opening the path would.
[[nodiscard]] FsResult<std::string> follow_links(std::string path);

// A new file under a random name in a directory, created exclusively.
struct NamedFile {
  std::string name;
  int fd;
};
[[nodiscard]] FsResult<NamedFile> create_named(int dirfd, std::string_view stem,
                                               std::string_view suffix, mode_t mode);
// Gives an unnamed file the name `name` in a directory; as linkat, 0 or -1 and errno.
int link_as(int fd, int dirfd, const char* name);
// Gives an unnamed file a random name with `suffix` in a directory.
[[nodiscard]] FsResult<std::string> link_unnamed(int fd, int dirfd, std::string_view stem,
                                                 std::string_view suffix);
// What the names of a write's own files begin with: as much of the target's name as they
// keep and, in a directory that others share, a tag that says whose they are.
std::string own_stem(std::string_view target_name, std::string_view tag = {});
// Whether `entry` is a name that a write gives a file of its own from `stem` with `suffix`
// (".<stem>.<16 random hex digits><suffix>").
bool is_own_name(std::string_view entry, std::string_view stem, std::string_view suffix);

// A directory held open, so that every step of a write names its files in the same one.
struct Directory {
  Fd fd;
  // Opened only to name files in (no read permission): it cannot be synced.
  bool syncable = true;
};
[[nodiscard]] FsResult<void> open_directory(std::string_view path, Directory& dir);
[[nodiscard]] FsResult<void> sync_directory(const Directory& dir);
// Whether the directory refuses to drop names (append-only or immutable).
bool keeps_every_name(const Directory& dir);

// Whether a file of `size` bytes is within the file-size limit (ulimit -f).
bool within_size_limit(std::uint64_t size);
// EFBIG where it is not.
[[nodiscard]] FsResult<void> check_size_limit(std::uint64_t size);

// Only a notice on standard error: where it takes it not, the run goes on all the same.
void say(std::string_view notice, std::string_view path);

class Spool;
struct Target;

// The new content: one run of bytes, pieces that are written one after another, as if
// joined, without ever being joined in memory, or a spool's file, read back a chunk at a time.
class Bytes {
 public:
  Bytes() = default;
  Bytes(std::string_view one) : one_(one), length_(one.size()) {}  // NOLINT: a view is one piece
  explicit Bytes(std::span<const std::string_view> pieces) : pieces_(pieces) {
    for (std::string_view piece : pieces) length_ += piece.size();
  }
  Bytes(Spool& spool, std::uint64_t size) : spool_(&spool), length_(size) {}

  std::size_t size() const { return length_; }
  // The spool whose file holds the bytes, if any, and where in it they begin.
  Spool* spool() const { return spool_; }
  std::size_t skip() const { return skip_; }

  // The bytes [from, from + count), as substr gives them.
  Bytes substr(std::size_t from, std::size_t count = std::string_view::npos) const {
    Bytes part = *this;
    part.skip_ += from;
    part.length_ = std::min(count, length_ - from);
    return part;
  }

  // Calls each(view) on each run of bytes in order until it returns false; false then. A
  // spool's failed read is its error.
  template <typename Each>
  FsResult<bool> each_run(Each&& each) const;

 private:
  std::span<const std::string_view> pieces_;
  std::string_view one_;
  Spool* spool_ = nullptr;
  std::size_t skip_ = 0;
  std::size_t length_ = 0;
};

// Reads up to `count` bytes of `fd` at `at`, fewer only at the file's end (fs_write_spool.cpp).
[[nodiscard]] FsResult<std::size_t> read_up_to(int fd, char* into, std::size_t count,
                                               std::uint64_t at);

// A buffer whose allocation failing is error ENOMEM rather than an exception.
struct Chunk {
  std::unique_ptr<char[]> bytes{new (std::nothrow) char[kCopyChunk]};
};

// The new content of a write whose pieces come one after another (fs_write_stream.cpp),
// kept where the write needs its bytes again, or their length before the first: in a file of
// its own, unnamed, in the target's directory (which a replace then takes as its new file),
// else in the temporary directory, else, where no file takes them, in memory, so that the
// write then meets the errors a write of the whole would.
class Spool {
 public:
  // `exists`: whether the target does, which decides the mode of a new file made of it.
  void open(const Target& t, bool exists);
  [[nodiscard]] FsResult<void> append(std::string_view piece);
  // Appends the first `count` bytes of the open file `fd`.
  [[nodiscard]] FsResult<void> append_from(int fd, std::uint64_t count);
  std::uint64_t size() const { return size_; }
  Bytes bytes() { return memory_ ? Bytes(std::string_view(held_)) : Bytes(*this, size_); }

  // The bytes [at, at + count) of the file, count at most kCopyChunk, into a buffer of its
  // own that the next read reuses.
  [[nodiscard]] FsResult<std::string_view> read(std::uint64_t at, std::size_t count);

  // Copies [from, from + count) of the file into `fd` at `at` within the kernel; false, with
  // nothing copied, where the file systems cannot.
  [[nodiscard]] FsResult<bool> copy_to(int fd, std::uint64_t from, std::uint64_t count,
                                       std::uint64_t at);

  // A descriptor of the file for a replace to take as its new file, once, where it is an
  // unnamed file of the target's directory made for a file that exists as `exists` says;
  // -1 otherwise.
  int take_as_new_file(bool exists);

 private:
  [[nodiscard]] FsResult<void> to_memory();

  Fd fd_;
  bool memory_ = false;
  bool beside_ = false;  // unnamed in the target's directory
  bool for_existing_ = false;
  std::string held_;
  std::uint64_t size_ = 0;
  std::unique_ptr<char[]> chunk_;
};

template <typename Each>
FsResult<bool> Bytes::each_run(Each&& each) const {
  if (spool_ != nullptr) {
    for (std::size_t at = 0; at < length_;) {
      auto run = spool_->read(skip_ + at, std::min(kCopyChunk, length_ - at));
      if (!run) return std::unexpected(run.error());
      if (run->empty()) return std::unexpected(FsError::os(EIO));  // the spool was cut
      at += run->size();
      if (!each(*run)) return false;
    }
    return true;
  }
  const std::span<const std::string_view> all =
      pieces_.empty() ? std::span<const std::string_view>(&one_, 1) : pieces_;
  std::size_t skip = skip_;
  std::size_t left = length_;
  for (std::string_view piece : all) {
    if (left == 0) break;
    if (skip >= piece.size()) {
      skip -= piece.size();
      continue;
    }
    const std::string_view run = piece.substr(skip, left);
    skip = 0;
    left -= run.size();
    if (!each(run)) return false;
  }
  return true;
}

[[nodiscard]] FsResult<void> write_bytes(int fd, const Bytes& content);
// Writes every byte at `offset` on, going on after a short write.
[[nodiscard]] FsResult<void> write_run_at(int fd, std::string_view bytes, std::uint64_t offset);
[[nodiscard]] FsResult<void> write_all_at(int fd, const Bytes& bytes, std::uint64_t offset);

// The file being written: its directory, held open, and the file itself, held open and
// locked (its directory locked while there is none).
struct Target {
  std::string path;    // with links followed
  std::string name;    // in its directory
  std::string stem;    // of the names of the write's own files beside it (own_stem)
  std::string prefix;  // the directory's path with its closing slash, for paths in errors
  Directory dir;
  Fd fd;
  struct stat st;  // as read
  bool readable = true;
  bool writable = true;
  bool dir_keeps_names = false;
  // Where the file's times were too recent at the read to prove it unchanged since: the
  // bytes read, which the checks before the write then compare with the file's own.
  bool racy = false;
  std::string read_bytes;
  // Whether a write lease on the file is held (fs_write_lease.cpp), or was refused because
  // another program holds the file open.
  bool leased = false;
  bool open_elsewhere = false;
};

// The write lease (fs_write_lease.cpp), taken before the old content is compared and held
// until the new content is whole: another program's open waits for its end, and a break
// before the first byte is overwritten (or before the exchange) means another program wants
// the file, which then counts as changed. Where none is granted, the write in place compares
// each piece of the old content right before it overwrites it.

void take_lease(Target& t);
// Whether it is held and no other program has asked for the file since.
bool lease_intact(const Target& t);
void release_lease(Target& t);

// The checks that the file is still as read (fs_write_check.cpp).

bool same_file(const struct stat& a, const struct stat& b);
// Git's racy-file rule: whether a file with these times may have changed unseen since
// `read_at`, so that only its bytes can tell.
bool is_racy(const struct stat& st, const struct timespec& read_at);
// Whether `now` is the file as it was read, with the size and the content time it had.
bool same_content(const struct stat& now, const struct stat& read);
// Whether `name` in `dir` still names the file as it was read (with no file read, whether
// there is still none).
bool still_as_read(const Directory& dir, const char* name, const struct stat* read);
// Whether the open file, known to have the length of `content`, holds exactly it.
[[nodiscard]] FsResult<bool> holds_exactly(int fd, const Bytes& content);
// Whether the open target still holds the bytes read, where its times alone cannot tell.
[[nodiscard]] FsResult<bool> holds_what_was_read(const Target& t);
// Whether the target's path still names the file as it was read, bytes included where the
// times cannot tell.
[[nodiscard]] FsResult<bool> unchanged_since_read(const Target& t);
// Whether the path still names the file written and the file still has its old length.
bool keeps_its_length(const Target& t, std::uint64_t old_size);

// Locking (fs_write_lock.cpp).

enum class Found : unsigned char { Regular, Missing, Stream };
// Opens and locks the target, until the file locked is the one its path names.
[[nodiscard]] FsResult<Found> open_locked(Target& t, bool must_exist);

// What stopped writes left (fs_write_leftovers.cpp).

// Where backups go that the target's directory does not take: $TMPDIR where it is an
// absolute path, else /tmp.
std::string temp_dir_path();
// The tag of the names of a write's own files there: the device and inode of the target
// (`st`) and the user, so that a later write of the same file by the same user finds them.
std::string owner_tag(const struct stat& st);
// Clears what stopped writes of the target left beside it and, for a file that exists, in
// the temporary directory. Temporary files are removed; a backup is an error naming it: the
// write that left it was stopped midway, so the target may be torn. Anything else of such a
// name is left as it is, named on standard error where `tell`.
[[nodiscard]] FsResult<void> clear_leftovers(const Target& t, bool exists, bool tell);

// Backups (fs_write_backup.cpp).

// A synced backup of the open target's old content, beside it or in the temporary directory;
// an error that names no other file names the target.
[[nodiscard]] FsResult<std::string> make_backup(const Target& t, std::uint64_t old_size);
// Removes the backup at `backup`, gone already or not.
[[nodiscard]] FsResult<void> remove_backup(const std::string& backup);
// Puts the first `size` bytes of the backup at `backup` back over the open file's, synced.
[[nodiscard]] FsResult<void> restore_from(const std::string& backup, int fd, std::uint64_t size);

// The two ways of writing a regular file (fs_write_in_place.cpp, fs_write_replace.cpp).

enum class Outcome : unsigned char { Done, WriteInPlace, Changed };
[[nodiscard]] FsResult<Outcome> write_in_place(Target& t, const Bytes& content);
[[nodiscard]] FsResult<Outcome> replace(Target& t, const Bytes& content,
                                        const struct stat* existing, bool unnamed_first = true);
[[nodiscard]] FsResult<Outcome> create_in_place(const Target& t, const Bytes& content);

// A write in place of pieces as they come, under the lease alone (fs_write_stream_in_place.cpp):
// behind a backup of the old content, from the first byte that differs on.
class DirectInPlace {
 public:
  // The backup made; false, with none left, where the file is no longer as read.
  [[nodiscard]] FsResult<bool> start(Target& t, std::uint64_t from);
  [[nodiscard]] FsResult<void> add(std::string_view piece);
  // Cut to its length, synced, the backup removed.
  [[nodiscard]] FsResult<void> finish();
  // Ended before its last piece: the old content put back, as if nothing was written.
  void abandon();

 private:
  [[nodiscard]] FsResult<void> refused(FsError error);

  Target* t_ = nullptr;
  std::string backup_;
  std::uint64_t old_size_ = 0;
  std::uint64_t at_ = 0;
  bool reserve_ = true;
  bool active_ = false;  // the file holds new bytes that the backup can still undo
};

// The steps of every write (fs_write.cpp).

// Reads of a file that another program keeps changing before the write gives up.
inline constexpr int kUpdateAttempts = 3;
// Follows the path's links to the target's path, and names its parts.
[[nodiscard]] FsResult<void> name_target(const std::string& path, Target& t);
// A try's start: the directory opened, the file opened and locked and, where it is no
// stream, what stopped writes left cleared, told of on the first try alone.
[[nodiscard]] FsResult<Found> open_for_attempt(Target& t, bool must_exist, int attempt);
// A device or pipe, open for writing alone and waiting for room as a direct write does.
[[nodiscard]] FsResult<void> open_stream(Target& t);
[[nodiscard]] FsResult<Outcome> write_locked(Target& t, const Bytes& content, bool exists);
// The tries of a write of `content` from `attempt` on, each from its lock to its end.
[[nodiscard]] FsResult<void> write_from(Target& t, const Bytes& content, int attempt);

}  // namespace common::write_parts
