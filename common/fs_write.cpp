#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <span>
#include <thread>

#include "common/fd.hpp"
#include "common/fs.hpp"
#include "common/system_calls.hpp"
#include "common/text.hpp"

namespace common {

namespace {

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kBackupSuffix = ".backup";
// A clash of random names is the only reason to try another name; this many tries.
constexpr int kNameAttempts = 16;
// The piece of the old content copied at a time into a backup, or compared with the new.
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;
// How much of the target's name a name of the write's own keeps.
constexpr std::size_t kNameKept = 200;
// The hexadecimal digits of the random part of such a name.
constexpr std::size_t kRandomDigits = 16;
// Reads of a file that another program keeps changing before the write gives up.
constexpr int kUpdateAttempts = 3;
// Locks taken on a file that was replaced while its lock was waited for, before giving up.
constexpr int kLockAttempts = 1000;
// A lock held by another writer is waited for quietly this long before the wait is shown.
constexpr auto kQuietWait = std::chrono::milliseconds(200);
constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr std::string_view kWaitingNotice = "Waiting for another run to finish writing ";
constexpr std::string_view kLeavingNotice =
    "Leaving a file that is no leftover of this user's runs: ";
constexpr int kTargetFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

SystemCalls& sys() { return system_calls(); }

[[nodiscard]] FsResult<void> os_error() { return std::unexpected(last_os_error()); }

std::string_view parent_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string_view name_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links in the last component, as opening the path would.
[[nodiscard]] FsResult<std::string> follow_links(std::string path) {
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (sys().fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(st.st_mode)) {
      return path;
    }
    if (hops == 40) return std::unexpected(FsError::os(ELOOP));
    std::string target(PATH_MAX, '\0');
    ssize_t n = sys().readlinkat(AT_FDCWD, path.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(last_os_error());
    target.resize(static_cast<std::size_t>(n));
    if (target.starts_with('/') || path.find('/') == std::string::npos) {
      path = std::move(target);
    } else {
      path = std::string(parent_of(path)) + "/" + target;
    }
  }
}

// ".<target name>.<16 random hex digits><suffix>": a name of the write's own in a directory.
[[nodiscard]] FsResult<std::string> random_name(std::string_view target_name,
                                                std::string_view suffix) {
  unsigned char random[8];
  if (sys().getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    return std::unexpected(last_os_error());
  }
  std::string name = ".";
  name.append(target_name.substr(0, kNameKept)).push_back('.');
  for (unsigned char byte : random) {
    static constexpr char kHex[] = "0123456789abcdef";
    name.push_back(kHex[byte >> 4]);
    name.push_back(kHex[byte & 15]);
  }
  name.append(suffix);
  return name;
}

// A new file under a random name in a directory, created exclusively.
struct NamedFile {
  std::string name;
  int fd;
};

[[nodiscard]] FsResult<NamedFile> create_named(int dirfd, std::string_view target_name,
                                               std::string_view suffix, mode_t mode) {
  for (int attempt = 1;; ++attempt) {
    auto name = random_name(target_name, suffix);
    if (!name) return std::unexpected(name.error());
    int fd = sys().openat(dirfd, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                          mode);
    if (fd >= 0) return NamedFile{std::move(*name), fd};
    if (errno != EEXIST || attempt == kNameAttempts) return std::unexpected(last_os_error());
  }
}

// Gives an unnamed file the name `name` in a directory; as linkat, 0 or -1 and errno.
int link_as(int fd, int dirfd, const char* name) {
  // Linking the descriptor itself takes a privilege; its /proc name takes none.
  char proc_path[32];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
  if (sys().linkat(AT_FDCWD, proc_path, dirfd, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return -1;
  return sys().linkat(fd, "", dirfd, name, AT_EMPTY_PATH);
}

// Gives an unnamed file a random name with `suffix` in a directory.
[[nodiscard]] FsResult<std::string> link_unnamed(int fd, int dirfd, std::string_view target_name,
                                                 std::string_view suffix) {
  for (int attempt = 1;; ++attempt) {
    auto name = random_name(target_name, suffix);
    if (!name) return std::unexpected(name.error());
    if (link_as(fd, dirfd, name->c_str()) == 0) return name;
    if (errno != EEXIST || attempt == kNameAttempts) return std::unexpected(last_os_error());
  }
}

// A directory held open, so that every step of a write names its files in the same one.
struct Directory {
  Fd fd;
  // Opened only to name files in (no read permission): it cannot be synced.
  bool syncable = true;
};

[[nodiscard]] FsResult<void> open_directory(std::string_view path, Directory& dir) {
  const std::string name(path);
  dir.syncable = true;
  dir.fd.reset(sys().openat(AT_FDCWD, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!dir.fd.valid() && errno == EACCES) {
    dir.syncable = false;
    dir.fd.reset(sys().openat(AT_FDCWD, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
  }
  if (!dir.fd.valid()) return os_error();
  return {};
}

// A file system that cannot sync a directory says so with EINVAL; there is nothing to wait for.
[[nodiscard]] FsResult<void> sync_directory(const Directory& dir) {
  if (!dir.syncable || sys().fsync(dir.fd.get()) == 0 || errno == EINVAL) return {};
  return os_error();
}

// Whether a file of `size` bytes is within the file-size limit (ulimit -f).
bool within_size_limit(std::uint64_t size) {
  struct rlimit limit;
  return sys().getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
         size <= limit.rlim_cur;
}

// The file-size limit refuses the whole write before anything is touched, with the error
// the write itself would meet (or, with SIGXFSZ not ignored, instead of the signal).
[[nodiscard]] FsResult<void> check_size_limit(std::uint64_t size) {
  if (within_size_limit(size)) return {};
  return std::unexpected(FsError::os(EFBIG));
}

// Whether the directory refuses to drop names (append-only or immutable): a temporary file
// or a backup put there could never be removed again.
bool keeps_every_name(const Directory& dir) {
  int flags = 0;
  return sys().inode_flags(dir.fd.get(), &flags) == 0 &&
         (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

bool is_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether `entry` is a name that a write of `target_name` gives a file of its own
// (random_name) with `suffix`.
bool is_own_name(std::string_view entry, std::string_view target_name, std::string_view suffix) {
  const std::string_view kept = target_name.substr(0, kNameKept);
  const std::size_t size = 1 + kept.size() + 1 + kRandomDigits + suffix.size();
  return entry.size() == size && entry[0] == '.' && entry.substr(1, kept.size()) == kept &&
         entry[1 + kept.size()] == '.' && is_hex(entry.substr(2 + kept.size(), kRandomDigits)) &&
         entry.ends_with(suffix);
}

// Only a notice: where standard error takes it not, the run goes on all the same.
void say(std::string_view notice, std::string_view path) {
  std::string line(notice);
  line.append(path).push_back('\n');
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

// A file system or descriptor without locks leaves the check before the write alone.
bool cannot_lock(int code) {
  return code == ENOLCK || code == EOPNOTSUPP || code == EBADF || code == EINVAL || code == ENOSYS;
}

// An exclusive flock on `fd`; another writer's is waited for, shown after a moment.
[[nodiscard]] FsResult<void> lock_exclusively(int fd, const std::string& shown) {
  const auto quiet_until = std::chrono::steady_clock::now() + kQuietWait;
  while (sys().flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (cannot_lock(errno)) return {};
    if (errno != EWOULDBLOCK && errno != EINTR) return os_error();
    if (std::chrono::steady_clock::now() >= quiet_until) {
      say(kWaitingNotice, shown);
      while (sys().flock(fd, LOCK_EX) != 0) {
        if (cannot_lock(errno)) return {};
        if (errno != EINTR) return os_error();
      }
      return {};
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return {};
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

constexpr std::int64_t kNanoseconds = 1'000'000'000;
// The coarsest step file systems keep times in (FAT's two seconds).
constexpr std::int64_t kCoarsestStep = 2 * kNanoseconds;

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kNanoseconds + time.tv_nsec;
}

// The step of the file system's times, at most: every time it keeps is a whole multiple of
// it, so a file's own times bound it. Where they are whole seconds (ext2's small inodes,
// FAT), it may be as coarse as any.
std::int64_t timestamp_step(const struct stat& st) {
  const std::int64_t step =
      std::gcd(std::gcd(kNanoseconds, static_cast<std::int64_t>(st.st_mtim.tv_nsec)),
               static_cast<std::int64_t>(st.st_ctim.tv_nsec));
  return step == kNanoseconds ? kCoarsestStep : step;
}

// Git's racy-file rule. File times come from the coarse clock, truncated to the file
// system's step, so an edit after `read_at` gets times later than a step before it: a file
// whose times are older than that cannot change unseen; a newer one may keep its times
// through an edit within the same step, and only its bytes can tell.
bool is_racy(const struct stat& st, const struct timespec& read_at) {
  const std::int64_t latest = std::max(nanoseconds(st.st_mtim), nanoseconds(st.st_ctim));
  return latest >= nanoseconds(read_at) - timestamp_step(st);
}

// Whether `now` is the file as it was read, with the size and the content time it had.
bool same_content(const struct stat& now, const struct stat& read) {
  return same_file(now, read) && now.st_size == read.st_size &&
         same_time(now.st_mtim, read.st_mtim);
}

// Whether `name` in `dir` still names the file as it was read: the same file, not a link
// put in its place, with the size and the times it had. With no file read, whether there
// is still none.
bool still_as_read(const Directory& dir, const char* name, const struct stat* read) {
  struct stat now;
  if (sys().fstatat(dir.fd.get(), name, &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return read == nullptr && errno == ENOENT;
  }
  return read != nullptr && same_content(now, *read) && same_time(now.st_ctim, read->st_ctim);
}

// The new content: one run of bytes, or pieces that are written one after another, as if
// joined, without ever being joined in memory.
class Bytes {
 public:
  Bytes() = default;
  Bytes(std::string_view one) : one_(one), length_(one.size()) {}  // NOLINT: a view is one piece
  explicit Bytes(std::span<const std::string_view> pieces) : pieces_(pieces) {
    for (std::string_view piece : pieces) length_ += piece.size();
  }

  std::size_t size() const { return length_; }

  // The bytes [from, from + count), as substr gives them.
  Bytes substr(std::size_t from, std::size_t count = std::string_view::npos) const {
    Bytes part = *this;
    part.skip_ += from;
    part.length_ = std::min(count, length_ - from);
    return part;
  }

  // Calls each(view) on each run of bytes in order until it returns false; false then.
  template <typename Each>
  bool each_run(Each&& each) const {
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

 private:
  std::span<const std::string_view> pieces_;
  std::string_view one_;
  std::size_t skip_ = 0;
  std::size_t length_ = 0;
};

[[nodiscard]] FsResult<void> write_bytes(int fd, const Bytes& content) {
  FsResult<void> written;
  content.each_run([&](std::string_view run) {
    written = common::write_all(fd, run);
    return written.has_value();
  });
  return written;
}

// A buffer whose allocation failing is error ENOMEM rather than an exception.
struct Chunk {
  std::unique_ptr<char[]> bytes{new (std::nothrow) char[kCopyChunk]};
};

// Whether the open file, known to have the length of `content`, holds exactly it.
[[nodiscard]] FsResult<bool> holds_exactly(int fd, const Bytes& content) {
  Chunk chunk;
  if (!chunk.bytes) return std::unexpected(FsError::os(ENOMEM));
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t want = std::min(kCopyChunk, content.size() - at);
    ssize_t n = sys().pread(fd, chunk.bytes.get(), want, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    if (n == 0) return false;
    const char* read = chunk.bytes.get();
    const bool same =
        content.substr(at, static_cast<std::size_t>(n)).each_run([&](std::string_view run) {
          const bool equal = std::memcmp(read, run.data(), run.size()) == 0;
          read += run.size();
          return equal;
        });
    if (!same) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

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

// The file being written: its directory, held open, and the file itself, held open and
// locked (its directory locked while there is none).
struct Target {
  std::string path;    // with links followed
  std::string name;    // in its directory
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
};

// Whether the open target still holds the bytes read, where its times alone cannot tell.
[[nodiscard]] FsResult<bool> holds_what_was_read(const Target& t) {
  if (!t.racy) return true;
  if (t.read_bytes.size() != static_cast<std::uint64_t>(t.st.st_size)) return false;
  return holds_exactly(t.fd.get(), std::string_view(t.read_bytes));
}

// Whether the target's path still names the file as it was read: the same file with the
// size and times it had and, where those cannot tell, the same bytes.
[[nodiscard]] FsResult<bool> unchanged_since_read(const Target& t) {
  if (!still_as_read(t.dir, t.name.c_str(), &t.st)) return false;
  return holds_what_was_read(t);
}

// Whether a file of a leftover's name is one this run's writes could have left: a regular
// file of the user the process writes as or, for root, which gives the files it makes their
// target's owner, of that owner.
bool is_own_leftover(const struct stat& st, const Target& t, bool exists) {
  const uid_t self = ::geteuid();
  return S_ISREG(st.st_mode) &&
         (st.st_uid == self || (self == 0 && exists && st.st_uid == t.st.st_uid));
}

// Clears what stopped writes of the target left beside it; only under the target's lock,
// so that no running write loses its file. Its temporary files are removed; anything else
// of such a name is left as it is, and named on standard error where `tell`. A backup is an
// error naming it: the write that left it was stopped midway, so the target may be torn.
[[nodiscard]] FsResult<void> clear_leftovers(const Target& t, bool exists, bool tell) {
  if (!t.dir.syncable) return {};  // not listable
  Listing listing;
  std::string scratch;
  if (!listing.read(t.dir.fd.get(), scratch)) return {};
  for (std::size_t at = 0, next = 0; at < listing.size(); at = next) {
    const Listing::Entry entry = listing.at(at, next);
    const bool backup = is_own_name(entry.view(), t.name, kBackupSuffix);
    if (!backup && !is_own_name(entry.view(), t.name, kTempSuffix)) continue;
    struct stat st;
    const bool seen = sys().fstatat(t.dir.fd.get(), entry.name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!seen && errno == ENOENT) continue;
    if (backup) {
      if (seen && S_ISREG(st.st_mode)) {
        return std::unexpected(FsError::backup_left().with_path(t.prefix + entry.name));
      }
      continue;
    }
    if (!seen || !is_own_leftover(st, t, exists)) {
      if (tell) say(kLeavingNotice, t.prefix + entry.name);
      continue;
    }
    if (sys().unlinkat(t.dir.fd.get(), entry.name, 0) != 0 && errno != ENOENT) {
      return std::unexpected(last_os_error().with_path(t.prefix + entry.name));
    }
  }
  return {};
}

enum class Found : unsigned char { Regular, Missing, Stream };

// Opens and locks the target, until the file locked is the one its path names: a writer
// that was waited for may have put a new file in its place.
[[nodiscard]] FsResult<Found> open_locked(Target& t, bool must_exist) {
  const int dir = t.dir.fd.get();
  for (int attempt = 1;; ++attempt) {
    if (attempt > kLockAttempts) return std::unexpected(FsError::changed().with_path(t.path));
    t.readable = true;
    t.writable = true;
    t.fd.reset(sys().openat(dir, t.name.c_str(), O_RDWR | kTargetFlags, 0));
    // A file that may only be read is refused only where it would change; one that may
    // only be written is written without being compared.
    if (!t.fd.valid() && errno == EACCES) {
      t.writable = false;
      t.fd.reset(sys().openat(dir, t.name.c_str(), O_RDONLY | kTargetFlags, 0));
      if (!t.fd.valid() && errno == EACCES && !must_exist) {
        t.writable = true;
        t.readable = false;
        t.fd.reset(sys().openat(dir, t.name.c_str(), O_WRONLY | kTargetFlags, 0));
      }
    }
    if (!t.fd.valid()) {
      // A link where the path had none when it was followed.
      if (errno == ELOOP) return std::unexpected(FsError::changed().with_path(t.path));
      if (errno != ENOENT || must_exist) return std::unexpected(last_os_error());
      if (auto locked = lock_exclusively(dir, t.path); !locked)
        return std::unexpected(locked.error());
      if (still_as_read(t.dir, t.name.c_str(), nullptr)) return Found::Missing;
      sys().flock(dir, LOCK_UN);  // another writer made it meanwhile
      continue;
    }
    if (sys().fstat(t.fd.get(), &t.st) != 0) return std::unexpected(last_os_error());
    if (!S_ISREG(t.st.st_mode)) return Found::Stream;
    if (auto locked = lock_exclusively(t.fd.get(), t.path); !locked) {
      return std::unexpected(locked.error());
    }
    struct stat now;
    if (sys().fstatat(dir, t.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(now, t.st)) {
      t.st = now;  // as the writer waited for left it
      return Found::Regular;
    }
  }
}

// A device or pipe takes the bytes as they come; opened for writing only, and without
// waiting, a FIFO that no one reads is ENXIO.
[[nodiscard]] FsResult<void> write_stream(Target& t, const Bytes& content) {
  t.fd.reset();  // held for reading and writing, a FIFO would have its reader
  t.fd.reset(sys().openat(t.dir.fd.get(), t.name.c_str(), O_WRONLY | kTargetFlags, 0));
  if (!t.fd.valid()) return os_error();
  const int flags = sys().fcntl(t.fd.get(), F_GETFL, 0);
  if (flags < 0 || sys().fcntl(t.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return os_error();
  return write_bytes(t.fd.get(), content);
}

// Keeps the old content of the open file `source` in a synced file of its own in `dir`
// (whose path, with its closing slash, is `prefix`), which takes its backup name only once
// whole. It is made unnamed and linked in then, so that a stop midway leaves nothing; where
// the file system has no unnamed files, under a temporary name, which the next write of the
// target removes where it is beside it.
[[nodiscard]] FsResult<std::string> backup_in(const Directory& dir, const std::string& prefix,
                                              std::string_view target_name, int source) {
  Fd unnamed(sys().openat(dir.fd.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (unnamed.valid()) {
    FsResult<void> made = copy_bytes(source, unnamed.get());
    if (made && sys().fsync(unnamed.get()) != 0) made = os_error();
    if (!made) return std::unexpected(made.error());
    // Without /proc, or where the file system refuses, a named file is tried instead.
    if (auto name = link_unnamed(unnamed.get(), dir.fd.get(), target_name, kBackupSuffix)) {
      made = unnamed.close();
      if (made) made = sync_directory(dir);
      if (made) return prefix + *name;
      sys().unlinkat(dir.fd.get(), name->c_str(), 0);
      return std::unexpected(made.error());
    }
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return std::unexpected(last_os_error());
  }
  auto file = create_named(dir.fd.get(), target_name, kTempSuffix, 0600);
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

// A backup beside the target where its directory takes one, else in the temporary
// directory; the error of the last place tried where neither does.
[[nodiscard]] FsResult<std::string> make_backup(const Target& t, std::uint64_t old_size) {
  // A backup longer than the file-size limit could not be written anywhere.
  if (!within_size_limit(old_size)) return std::unexpected(FsError::os(EFBIG));
  FsResult<std::string> kept = std::unexpected(FsError::os(EPERM));
  if (!t.dir_keeps_names) {
    kept = backup_in(t.dir, t.prefix, t.name, t.fd.get());
    if (kept) return kept;
  }
  const char* tmpdir = std::getenv("TMPDIR");
  std::string temp = tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
  Directory dir;
  if (auto opened = open_directory(temp, dir); !opened) return std::unexpected(opened.error());
  if (!temp.ends_with('/')) temp.push_back('/');
  return backup_in(dir, temp, t.name, t.fd.get());
}

enum class Outcome : unsigned char { Done, WriteInPlace, Changed };

// Writes every byte at `offset` on, going on after a short write.
[[nodiscard]] FsResult<void> write_run_at(int fd, std::string_view bytes, std::uint64_t offset) {
  for (std::uint64_t at = 0; at < bytes.size();) {
    ssize_t n =
        sys().pwrite(fd, bytes.data() + at, bytes.size() - at, static_cast<off_t>(offset + at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    at += static_cast<std::uint64_t>(n);
  }
  return {};
}

[[nodiscard]] FsResult<void> write_all_at(int fd, const Bytes& bytes, std::uint64_t offset) {
  FsResult<void> written;
  bytes.each_run([&](std::string_view run) {
    written = write_run_at(fd, run, offset);
    offset += run.size();
    return written.has_value();
  });
  return written;
}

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

// Whether, right before the cut to the new length, the path still names the file written and
// the file still has its old length: one that grew meanwhile would lose its new end to the cut.
bool keeps_its_length(const Target& t, std::uint64_t old_size) {
  struct stat now;
  struct stat named;
  return sys().fstat(t.fd.get(), &now) == 0 &&
         static_cast<std::uint64_t>(now.st_size) == old_size &&
         sys().fstatat(t.dir.fd.get(), t.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(named, now);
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
  if (!backup) return std::unexpected(std::move(backup.error()).with_path(t.path));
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

// Writes the content into a new file in the target's directory and renames it over the
// target. Where the target exists, `existing` is its status as read, and the new file takes
// on its owner, group, mode bits, ACL and extended attributes; WriteInPlace where it cannot
// take them all or the directory takes no new file; Changed where the path no longer names
// the file read (or, for a new file, where one appeared), checked right before the rename.
[[nodiscard]] FsResult<Outcome> replace(const Target& t, const Bytes& content,
                                        const struct stat* existing, bool unnamed_first = true) {
  const Directory& dir = t.dir;
  const bool exists = existing != nullptr;
  const int source = t.fd.get();
  // A refusal to make a new file, or to give it what the old one has, only sends an
  // existing file in place; for a new one it is the error a direct write meets.
  auto refused = [&](int code) -> FsResult<Outcome> {
    if (exists && (code == EACCES || code == EPERM)) return Outcome::WriteInPlace;
    return std::unexpected(FsError::os(code));
  };
  // Only the owner reads the new bytes until the old file's permissions are copied over.
  const mode_t mode = exists ? 0600 : 0666;
  std::string temp_name;
  Fd file(unnamed_first ? sys().openat(dir.fd.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode)
                        : -1);
  const bool unnamed = file.valid();
  if (!unnamed) {
    // A file system or kernel without unnamed files says so in one of these ways.
    if (unnamed_first && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return refused(errno);
    }
    auto named = create_named(dir.fd.get(), t.name, kTempSuffix, mode);
    if (!named) return refused(named.error().code());
    temp_name = std::move(named->name);
    file.reset(named->fd);
  }
  // A temporary file that cannot be removed again is named in an error of its own.
  auto discard = [&]() -> FsResult<void> {
    if (temp_name.empty() || sys().unlinkat(dir.fd.get(), temp_name.c_str(), 0) == 0 ||
        errno == ENOENT) {
      return {};
    }
    return std::unexpected(last_os_error().with_path(t.prefix + temp_name));
  };
  auto failed = [&](FsError error) -> FsResult<Outcome> {
    (void)discard();
    return std::unexpected(std::move(error));
  };
  auto instead = [&](FsResult<Outcome> outcome) -> FsResult<Outcome> {
    if (auto discarded = discard(); !discarded) return std::unexpected(discarded.error());
    return outcome;
  };

  if (auto fits = check_size_limit(content.size()); !fits) return failed(fits.error());
  if (auto written = write_bytes(file.get(), content); !written) return failed(written.error());
  // After the content: a write by someone other than the owner clears set-user-ID bits and
  // file capabilities; and after the owner, whose change clears them too.
  if (exists && (sys().fchown(file.get(), existing->st_uid, existing->st_gid) != 0 ||
                 sys().copy_permissions(source, file.get()) != 0 ||
                 sys().copy_attributes(source, file.get()) != 0 ||
                 ((existing->st_mode & 07000) != 0 &&
                  sys().fchmod(file.get(), existing->st_mode & 07777) != 0))) {
    return instead(Outcome::WriteInPlace);
  }
  if (sys().fsync(file.get()) != 0) return failed(last_os_error());
  // A new file takes its name in one step, which fails where another program made one since.
  if (unnamed && !exists) {
    if (link_as(file.get(), dir.fd.get(), t.name.c_str()) == 0) {
      if (auto closed = file.close(); !closed) return std::unexpected(closed.error());
      if (auto synced = sync_directory(dir); !synced) return std::unexpected(synced.error());
      return Outcome::Done;
    }
    if (errno == EEXIST) return Outcome::Changed;
  }
  if (unnamed) {
    auto linked = link_unnamed(file.get(), dir.fd.get(), t.name, kTempSuffix);
    // Without /proc, or where the file system refuses, a named file is tried instead, which
    // meets any lasting fault of the directory itself.
    if (!linked) return replace(t, content, existing, false);
    temp_name = std::move(*linked);
  }
  if (auto closed = file.close(); !closed) return failed(closed.error());
  if (!exists) {
    if (!still_as_read(dir, t.name.c_str(), nullptr)) return instead(Outcome::Changed);
  } else if (auto as_read = unchanged_since_read(t); !as_read || !*as_read) {
    return as_read ? instead(Outcome::Changed) : failed(as_read.error());
  }
  // Exchanged rather than renamed over, the old file can still be looked at: another
  // program may have written it in the instant since the check. A new file's name is taken
  // only where no other file has it by then.
  const int fd = dir.fd.get();
  const unsigned how = exists ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  bool exchanged = exists;
  int renamed = sys().renameat(fd, temp_name.c_str(), fd, t.name.c_str(), how);
  if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
    exchanged = false;  // a file system without either
    renamed = sys().renameat(fd, temp_name.c_str(), fd, t.name.c_str(), 0);
  }
  if (renamed != 0) {
    const int code = errno;
    if (code == EEXIST) return instead(Outcome::Changed);
    // A sticky directory may refuse to replace a file that a direct write may change.
    return instead(refused(code));
  }
  if (exchanged) {
    struct stat old;
    // The exchange changed its status time: only the content's is compared, and the bytes
    // where the times cannot tell.
    bool as_read = sys().fstatat(fd, temp_name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
                   same_content(old, *existing);
    if (as_read) {
      auto same_bytes = holds_what_was_read(t);
      as_read = same_bytes && *same_bytes;
    }
    if (!as_read) {
      // Put back, the other program's file is where it was and ours goes.
      if (sys().renameat(fd, temp_name.c_str(), fd, t.name.c_str(), RENAME_EXCHANGE) != 0) {
        return std::unexpected(FsError::changed().with_path(t.prefix + temp_name));
      }
      return instead(Outcome::Changed);
    }
    if (auto dropped = discard(); !dropped) return std::unexpected(dropped.error());
  }
  if (auto synced = sync_directory(dir); !synced) return std::unexpected(synced.error());
  return Outcome::Done;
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

// Which way a file is written follows one rule: it is replaced by a new file only where the
// new file keeps everything the old one has (its other names, owner and group, mode bits,
// ACL and extended attributes) and its directory takes a new file and drops the old; else
// it is written in place, behind a backup of its old content.
[[nodiscard]] FsResult<Outcome> write_locked(const Target& t, const Bytes& content, bool exists) {
  if (!exists)
    return t.dir_keeps_names ? create_in_place(t, content) : replace(t, content, nullptr);
  // Renaming would split a file with several names into two.
  if (t.st.st_nlink > 1 || t.dir_keeps_names) return write_in_place(t, content);
  auto replaced = replace(t, content, &t.st);
  if (!replaced || *replaced != Outcome::WriteInPlace) return replaced;
  return write_in_place(t, content);
}

// What a write reads and makes: the content alone, or a transform of the old text.
struct Job {
  Bytes content;
  std::string* text = nullptr;  // with a transform: the file must exist
  ReadAs how;
  const Transform* transform = nullptr;
};

[[nodiscard]] FsResult<void> read_and_transform(Target& t, Job& job, std::string_view& content) {
  std::string& text = *job.text;
  const auto size = static_cast<std::uint64_t>(t.st.st_size);
  const std::size_t front = job.how.front != nullptr ? job.how.front(size) : 0;
  const FileStatus status{FileType::Regular, t.st.st_dev, t.st.st_ino, size};
  // Taken before the first byte is read: an edit after it may keep the times only where
  // they are that recent.
  struct timespec read_at {};
  const bool timed = sys().clock_gettime(CLOCK_REALTIME_COARSE, &read_at) == 0;
  if (auto read = read_open_file(t.fd.get(), text, front, status); !read) return read;
  if (job.how.utf8 && !is_valid_utf8(std::string_view(text).substr(front))) {
    text.clear();
    return std::unexpected(FsError::invalid_utf8());
  }
  t.racy = !timed || is_racy(t.st, read_at);
  try {
    // Kept apart, as the transform may change the text it is given.
    if (t.racy) t.read_bytes.assign(text, front);
    content = (*job.transform)(text, front);
  } catch (const std::bad_alloc&) {
    return std::unexpected(FsError::os(ENOMEM));
  } catch (const std::length_error&) {
    return std::unexpected(FsError::os(ENOMEM));
  }
  return {};
}

[[nodiscard]] FsResult<void> run_job(const std::string& path, Job& job) {
  auto resolved = follow_links(path);
  if (!resolved) return std::unexpected(resolved.error());
  Target t;
  t.path = std::move(*resolved);
  t.name = name_of(t.path);
  t.prefix = t.path.substr(0, t.path.size() - t.name.size());
  const bool must_exist = job.transform != nullptr;
  for (int attempt = 1;; ++attempt) {
    // Each try starts afresh, its locks released with the descriptors of the last.
    t.fd.reset();
    if (auto opened = open_directory(parent_of(t.path), t.dir); !opened) return opened;
    auto found = open_locked(t, must_exist);
    if (!found) return std::unexpected(found.error());
    if (*found == Found::Stream) {
      if (must_exist) return std::unexpected(FsError::not_regular_file());
      return write_stream(t, job.content);
    }
    t.dir_keeps_names = keeps_every_name(t.dir);
    const bool exists = *found == Found::Regular;
    // What is left as it is, is named once.
    if (auto cleared = clear_leftovers(t, exists, attempt == 1); !cleared) return cleared;
    std::string_view transformed;
    if (must_exist) {
      if (auto made = read_and_transform(t, job, transformed); !made) return made;
    }
    const Bytes content = must_exist ? Bytes(transformed) : job.content;
    if (exists && t.readable && content.size() == static_cast<std::uint64_t>(t.st.st_size)) {
      auto same = holds_exactly(t.fd.get(), content);
      if (!same) return std::unexpected(same.error());
      if (*same) return {};
    }
    // The error a direct write would meet.
    if (exists && !t.writable) return std::unexpected(FsError::os(EACCES));
    auto outcome = write_locked(t, content, exists);
    if (!outcome) return std::unexpected(outcome.error());
    if (*outcome == Outcome::Done) return {};
    if (attempt == kUpdateAttempts) return std::unexpected(FsError::changed().with_path(t.path));
  }
}

}  // namespace

FsResult<void> update_file(const std::string& path, std::string& text, ReadAs how,
                           Transform transform) {
  Job job{{}, &text, how, &transform};
  return run_job(path, job);
}

FsResult<void> write_file(const std::string& path, std::string_view content) {
  Job job{content, nullptr, {}, nullptr};
  return run_job(path, job);
}

FsResult<void> write_file(const std::string& path, std::span<const std::string_view> pieces) {
  Job job{Bytes(pieces), nullptr, {}, nullptr};
  return run_job(path, job);
}

FsResult<WriteTarget> probe_write_target(const std::string& path) {
  auto resolved = follow_links(path);
  if (!resolved) return std::unexpected(resolved.error());
  struct stat st;
  if (sys().fstatat(AT_FDCWD, resolved->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return WriteTarget::Missing;
    return std::unexpected(last_os_error());
  }
  if (S_ISDIR(st.st_mode)) return std::unexpected(FsError::os(EISDIR));
  if (S_ISREG(st.st_mode)) return WriteTarget::Regular;
  Fd fd(sys().openat(AT_FDCWD, resolved->c_str(), O_WRONLY | kTargetFlags, 0));
  if (!fd.valid()) return std::unexpected(last_os_error());
  return WriteTarget::Stream;
}

}  // namespace common
