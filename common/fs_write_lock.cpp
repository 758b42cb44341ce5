// The lock a write holds on its file.
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "common/fs_write_parts.hpp"

namespace common::write_parts {

namespace {

// Locks taken on a file that was replaced while its lock was waited for, before giving up.
constexpr int kLockAttempts = 1000;
// A lock held by another writer is waited for quietly this long before the wait is shown.
constexpr auto kQuietWait = std::chrono::milliseconds(200);
constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr std::string_view kWaitingNotice = "Waiting for another run to finish writing ";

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

}  // namespace

// Opens and locks the target, until the file locked is the one its path names: a writer
// that was waited for may have put a new file in its place.
[[nodiscard]] FsResult<Found> open_locked(Target& t, bool must_exist) {
  const int dir = t.dir.fd.get();
  for (int attempt = 1;; ++attempt) {
    if (attempt > kLockAttempts) return std::unexpected(FsError::changed().with_path(t.path));
    t.readable = true;
    t.writable = true;
    t.fd.reset(open_after_lease(dir, t.name.c_str(), O_RDWR | kTargetFlags, 0));
    // A file that may only be read is refused only where it would change; one that may
    // only be written is written without being compared.
    if (!t.fd.valid() && errno == EACCES) {
      t.writable = false;
      t.fd.reset(open_after_lease(dir, t.name.c_str(), O_RDONLY | kTargetFlags, 0));
      if (!t.fd.valid() && errno == EACCES && !must_exist) {
        t.writable = true;
        t.readable = false;
        t.fd.reset(open_after_lease(dir, t.name.c_str(), O_WRONLY | kTargetFlags, 0));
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

}  // namespace common::write_parts
