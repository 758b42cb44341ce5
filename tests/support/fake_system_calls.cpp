/*
 * Puts a plan of faults, short writes and hooks between a caller and the real system calls. Each
 * override finds the file name a call concerns, from its path or from the record openat kept for
 * the descriptor, and asks fails() whether to return -1 or forward the call. The rules, counters
 * and descriptor records are shared under one recursive mutex. The methods that add rules or
 * freeze times take no lock, so the plan must be complete before other threads start making calls.
 */
#include "fake_system_calls.hpp"

#include <fcntl.h>

#include <cerrno>
#include <string_view>

namespace testing_support {

namespace {

common::SystemCalls& real() { return common::posix_system_calls(); }

// Gives "c.txt" for "a/b/c.txt" and the whole path when it has no slash. A path ending in a slash
// gives an empty name.
std::string last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool name_matches(const std::string& pattern, const std::string& name) {
  if (pattern.empty()) return true;
  // Only a leading star is special: "*.tmp" matches "a.tmp", while a star anywhere else is
  // compared literally.
  if (pattern.starts_with('*')) return name.ends_with(std::string_view(pattern).substr(1));
  return name == pattern;
}

}  // namespace

FaultySystemCalls& FaultySystemCalls::fail(Match match, int error) {
  // A rule's kind is read from its fields: a hook wins, then a byte limit other than kFail, and
  // what remains is a failure.
  rules_.push_back({std::move(match), error, kFail, {}, 0, false});
  return *this;
}

FaultySystemCalls& FaultySystemCalls::cut_short(Match match, std::size_t bytes) {
  rules_.push_back({std::move(match), 0, bytes, {}, 0, false});
  return *this;
}

FaultySystemCalls& FaultySystemCalls::before(Match match, std::function<void()> hook) {
  rules_.push_back({std::move(match), 0, kFail, std::move(hook), 0, false});
  return *this;
}

FaultySystemCalls& FaultySystemCalls::freeze_times(struct timespec file_time, struct timespec now) {
  frozen_ = true;
  file_time_ = file_time;
  now_ = now;
  return *this;
}

void FaultySystemCalls::frozen(struct stat* status) const {
  // Only the three times are replaced; size, inode and the rest stay as the real call gave them.
  if (!frozen_) return;
  status->st_atim = file_time_;
  status->st_mtim = file_time_;
  status->st_ctim = file_time_;
}

bool FaultySystemCalls::all_faults_hit() const {
  std::scoped_lock lock(mutex_);
  for (const Rule& rule : rules_) {
    // A rule set for the third match stays unhit after two, so a test can tell that its fault was
    // never reached. With no rules the result is true.
    if (!rule.hit) return false;
  }
  return true;
}

bool FaultySystemCalls::fails(Call call, const std::string& name, int flags, std::size_t* size) {
  std::scoped_lock lock(mutex_);
  ++counts_[static_cast<std::size_t>(call)];
  bool failed = false;
  int error = 0;
  // The walk does not stop at the first match, so every rule keeps its own count of the call.
  // Where several failures apply, the first one added supplies the error.
  for (Rule& rule : rules_) {
    const Match& m = rule.match;
    if (m.call != call || !name_matches(m.name, name) || (flags & m.open_flags) != m.open_flags ||
        (flags & m.other_flags) != 0) {
      continue;
    }
    const int n = ++rule.seen;
    // With nth = 2, the first match is skipped and the second acts; the third acts only if onwards
    // is set.
    if (n != m.nth && !(m.onwards && n > m.nth)) continue;
    rule.hit = true;
    if (rule.hook) {
      // Runs with the mutex held: the hook's own calls may re-enter on this thread, but waiting
      // for another thread's call would deadlock. As seen has already advanced, a matching call
      // from the hook counts as the next one. The hook must not add rules, since that could move
      // the vector being walked.
      rule.hook();
    } else if (rule.bytes != kFail) {
      // The limit only lowers the size: with a limit of 4, a write of 10 becomes 4 and a write of
      // 3 stays 3.
      if (size != nullptr && *size > rule.bytes) *size = rule.bytes;
    } else if (!failed) {
      failed = true;
      error = rule.error;
    }
  }
  // Set after the loop, because a hook run along the way may change errno.
  if (failed) errno = error;
  return failed;
}

bool FaultySystemCalls::fails_on_fd(Call call, int fd, std::size_t* size) {
  std::scoped_lock lock(mutex_);
  // A descriptor not opened through this object has no record. It goes by an empty name and no
  // flags, so rules asking for a particular name or for open flags pass it by. Holding the lock
  // across fails() keeps other threads from erasing the record whose name is passed by reference.
  auto it = opened_.find(fd);
  static const std::string kNone;
  return it == opened_.end() ? fails(call, kNone, 0, size)
                             : fails(call, it->second.name, it->second.flags, size);
}

int FaultySystemCalls::openat(int dirfd, const char* path, int flags, mode_t mode) {
  const std::string name = last_component(path);
  if (fails(Call::Openat, name, flags)) return -1;
  const int fd = real().openat(dirfd, path, flags, mode);
  if (fd >= 0) {
    std::scoped_lock lock(mutex_);
    // Assignment replaces any record left under the same number, as the kernel reuses descriptor
    // numbers.
    opened_[fd] = Opened{name, flags};
  }
  return fd;
}
int FaultySystemCalls::close(int fd) {
  // A failed close still releases the descriptor, as the real one does.
  const bool failed = fails_on_fd(Call::Close, fd);
  // Kept because the real close below can overwrite errno.
  const int error = errno;
  {
    std::scoped_lock lock(mutex_);
    // Erased before the real close: once the number is free, another thread's openat may receive
    // it, and a later erase would drop that new record.
    opened_.erase(fd);
  }
  const int closed = real().close(fd);
  if (!failed) return closed;
  errno = error;
  return -1;
}
ssize_t FaultySystemCalls::read(int fd, void* buffer, std::size_t size) {
  return fails_on_fd(Call::Read, fd) ? -1 : real().read(fd, buffer, size);
}
int FaultySystemCalls::fstat(int fd, struct stat* status) {
  if (fails_on_fd(Call::Fstat, fd)) return -1;
  const int result = real().fstat(fd, status);
  if (result == 0) frozen(status);
  return result;
}
int FaultySystemCalls::fstatat(int dirfd, const char* path, struct stat* status, int flags) {
  // The call's own flags are not passed on for matching, so a rule that requires open flags does
  // not match here.
  if (fails(Call::Fstatat, last_component(path), 0)) return -1;
  const int result = real().fstatat(dirfd, path, status, flags);
  if (result == 0) frozen(status);
  return result;
}
ssize_t FaultySystemCalls::getdents64(int fd, void* buffer, std::size_t size) {
  return fails_on_fd(Call::Getdents64, fd) ? -1 : real().getdents64(fd, buffer, size);
}
ssize_t FaultySystemCalls::pread(int fd, void* buffer, std::size_t size, off_t offset) {
  return fails_on_fd(Call::Pread, fd) ? -1 : real().pread(fd, buffer, size, offset);
}
off_t FaultySystemCalls::lseek(int fd, off_t offset, int whence) {
  return fails_on_fd(Call::Lseek, fd) ? -1 : real().lseek(fd, offset, whence);
}
int FaultySystemCalls::fcntl(int fd, int command, int argument) {
  if (fails_on_fd(Call::Fcntl, fd)) return -1;
  // Giving up a lease still reaches the real call; only taking one is refused.
  if (command == F_SETLEASE && argument != F_UNLCK && !leases_) {
    errno = EINVAL;
    return -1;
  }
  return real().fcntl(fd, command, argument);
}
int FaultySystemCalls::inode_flags(int fd, int* flags) {
  return fails_on_fd(Call::InodeFlags, fd) ? -1 : real().inode_flags(fd, flags);
}
int FaultySystemCalls::flock(int fd, int operation) {
  return fails_on_fd(Call::Flock, fd) ? -1 : real().flock(fd, operation);
}

ssize_t FaultySystemCalls::write(int fd, const void* buffer, std::size_t size) {
  // The condition is evaluated first and may lower the local size, so the real write gets the
  // reduced length and returns the short count itself.
  return fails_on_fd(Call::Write, fd, &size) ? -1 : real().write(fd, buffer, size);
}
ssize_t FaultySystemCalls::pwrite(int fd, const void* buffer, std::size_t size, off_t offset) {
  return fails_on_fd(Call::Pwrite, fd, &size) ? -1 : real().pwrite(fd, buffer, size, offset);
}
int FaultySystemCalls::fsync(int fd) {
  return fails_on_fd(Call::Fsync, fd) ? -1 : real().fsync(fd);
}
int FaultySystemCalls::ftruncate(int fd, off_t size) {
  return fails_on_fd(Call::Ftruncate, fd) ? -1 : real().ftruncate(fd, size);
}
int FaultySystemCalls::fchown(int fd, uid_t owner, gid_t group) {
  return fails_on_fd(Call::Fchown, fd) ? -1 : real().fchown(fd, owner, group);
}
int FaultySystemCalls::fchmod(int fd, mode_t mode) {
  return fails_on_fd(Call::Fchmod, fd) ? -1 : real().fchmod(fd, mode);
}
int FaultySystemCalls::renameat(int from_dir, const char* from, int to_dir, const char* to,
                                unsigned flags) {
  // The destination name picks the rule: renaming "x.tmp" to "out.txt" is matched as "out.txt".
  return fails(Call::Renameat, last_component(to), 0)
             ? -1
             : real().renameat(from_dir, from, to_dir, to, flags);
}
int FaultySystemCalls::linkat(int from_dir, const char* from, int to_dir, const char* to,
                              int flags) {
  return fails(Call::Linkat, last_component(to), 0)
             ? -1
             : real().linkat(from_dir, from, to_dir, to, flags);
}
int FaultySystemCalls::unlinkat(int dirfd, const char* path, int flags) {
  return fails(Call::Unlinkat, last_component(path), 0) ? -1 : real().unlinkat(dirfd, path, flags);
}
ssize_t FaultySystemCalls::readlinkat(int dirfd, const char* path, char* buffer, std::size_t size) {
  return fails(Call::Readlinkat, last_component(path), 0)
             ? -1
             : real().readlinkat(dirfd, path, buffer, size);
}

int FaultySystemCalls::fallocate(int fd, int mode, off_t offset, off_t length) {
  return fails_on_fd(Call::Fallocate, fd) ? -1 : real().fallocate(fd, mode, offset, length);
}
ssize_t FaultySystemCalls::getrandom(void* buffer, std::size_t size, unsigned flags) {
  // No file is involved, so only rules whose name pattern accepts an empty name can match.
  return fails(Call::Getrandom, "", 0) ? -1 : real().getrandom(buffer, size, flags);
}
int FaultySystemCalls::getrlimit(int resource, struct rlimit* limit) {
  return fails(Call::Getrlimit, "", 0) ? -1 : real().getrlimit(resource, limit);
}
int FaultySystemCalls::clock_gettime(clockid_t clock, struct timespec* time) {
  if (fails(Call::ClockGettime, "", 0)) return -1;
  // Planned failures come before the frozen clock, which gives the same time for every clock id.
  if (!frozen_) return real().clock_gettime(clock, time);
  *time = now_;
  return 0;
}
// Matched by the file they give to.
int FaultySystemCalls::copy_permissions(int from, int to) {
  return fails_on_fd(Call::CopyPermissions, to) ? -1 : real().copy_permissions(from, to);
}
int FaultySystemCalls::copy_attributes(int from, int to) {
  return fails_on_fd(Call::CopyAttributes, to) ? -1 : real().copy_attributes(from, to);
}

}  // namespace testing_support
