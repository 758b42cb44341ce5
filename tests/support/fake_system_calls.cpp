#include "fake_system_calls.hpp"

#include <cerrno>

namespace testing_support {

namespace {

common::SystemCalls& real() { return common::posix_system_calls(); }

}  // namespace

FaultySystemCalls& FaultySystemCalls::fail(Call call, int occurrence, int error) {
  faults_.push_back({call, occurrence, false, error});
  return *this;
}

FaultySystemCalls& FaultySystemCalls::fail_from(Call call, int occurrence, int error) {
  faults_.push_back({call, occurrence, true, error});
  return *this;
}

FaultySystemCalls& FaultySystemCalls::fail_open_with(int flags, int error) {
  open_flags_ = flags;
  open_error_ = error;
  return *this;
}

FaultySystemCalls& FaultySystemCalls::cut_short(Call call, int occurrence, std::size_t bytes) {
  faults_.push_back({call, occurrence, false, 0, false, bytes});
  return *this;
}

bool FaultySystemCalls::all_faults_hit() const {
  for (const Fault& fault : faults_) {
    if (!fault.hit) return false;
  }
  return true;
}

bool FaultySystemCalls::fails(Call call) {
  const int n = ++counts_[index(call)];
  for (Fault& fault : faults_) {
    if (fault.call != call) continue;
    if (fault.bytes == kFail &&
        (n == fault.occurrence || (fault.onwards && n > fault.occurrence))) {
      fault.hit = true;
      errno = fault.error;
      return true;
    }
  }
  return false;
}

bool FaultySystemCalls::write_fails(Call call, std::size_t& size) {
  if (fails(call)) return true;
  const int n = counts_[index(call)];
  for (Fault& fault : faults_) {
    if (fault.call == call && fault.bytes != kFail && n == fault.occurrence) {
      fault.hit = true;
      if (size > fault.bytes) size = fault.bytes;
    }
  }
  return false;
}

int FaultySystemCalls::openat(int dirfd, const char* path, int flags, mode_t mode) {
  if (fails(Call::Openat)) return -1;
  if (open_flags_ != 0 && (flags & open_flags_) == open_flags_) {
    errno = open_error_;
    return -1;
  }
  return real().openat(dirfd, path, flags, mode);
}
int FaultySystemCalls::close(int fd) {
  // A failed close still releases the descriptor, as the real one does.
  if (fails(Call::Close)) {
    const int error = errno;
    real().close(fd);
    errno = error;
    return -1;
  }
  return real().close(fd);
}
ssize_t FaultySystemCalls::read(int fd, void* buffer, std::size_t size) {
  return fails(Call::Read) ? -1 : real().read(fd, buffer, size);
}
int FaultySystemCalls::fstat(int fd, struct stat* status) {
  return fails(Call::Fstat) ? -1 : real().fstat(fd, status);
}
int FaultySystemCalls::fstatat(int dirfd, const char* path, struct stat* status, int flags) {
  return fails(Call::Fstatat) ? -1 : real().fstatat(dirfd, path, status, flags);
}
ssize_t FaultySystemCalls::getdents64(int fd, void* buffer, std::size_t size) {
  return fails(Call::Getdents64) ? -1 : real().getdents64(fd, buffer, size);
}

ssize_t FaultySystemCalls::write(int fd, const void* buffer, std::size_t size) {
  return write_fails(Call::Write, size) ? -1 : real().write(fd, buffer, size);
}
ssize_t FaultySystemCalls::pwrite(int fd, const void* buffer, std::size_t size, off_t offset) {
  return write_fails(Call::Pwrite, size) ? -1 : real().pwrite(fd, buffer, size, offset);
}
int FaultySystemCalls::fsync(int fd) { return fails(Call::Fsync) ? -1 : real().fsync(fd); }
int FaultySystemCalls::ftruncate(int fd, off_t size) {
  return fails(Call::Ftruncate) ? -1 : real().ftruncate(fd, size);
}
int FaultySystemCalls::fchown(int fd, uid_t owner, gid_t group) {
  return fails(Call::Fchown) ? -1 : real().fchown(fd, owner, group);
}
int FaultySystemCalls::fchmod(int fd, mode_t mode) {
  return fails(Call::Fchmod) ? -1 : real().fchmod(fd, mode);
}
int FaultySystemCalls::renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return fails(Call::Renameat) ? -1 : real().renameat(from_dir, from, to_dir, to);
}
int FaultySystemCalls::linkat(int from_dir, const char* from, int to_dir, const char* to,
                              int flags) {
  return fails(Call::Linkat) ? -1 : real().linkat(from_dir, from, to_dir, to, flags);
}
int FaultySystemCalls::unlinkat(int dirfd, const char* path, int flags) {
  return fails(Call::Unlinkat) ? -1 : real().unlinkat(dirfd, path, flags);
}
ssize_t FaultySystemCalls::readlinkat(int dirfd, const char* path, char* buffer, std::size_t size) {
  return fails(Call::Readlinkat) ? -1 : real().readlinkat(dirfd, path, buffer, size);
}

int FaultySystemCalls::fallocate(int fd, int mode, off_t offset, off_t length) {
  return fails(Call::Fallocate) ? -1 : real().fallocate(fd, mode, offset, length);
}
ssize_t FaultySystemCalls::getrandom(void* buffer, std::size_t size, unsigned flags) {
  return fails(Call::Getrandom) ? -1 : real().getrandom(buffer, size, flags);
}
int FaultySystemCalls::getrlimit(int resource, struct rlimit* limit) {
  return fails(Call::Getrlimit) ? -1 : real().getrlimit(resource, limit);
}
int FaultySystemCalls::copy_permissions(int from, int to) {
  return fails(Call::CopyPermissions) ? -1 : real().copy_permissions(from, to);
}
int FaultySystemCalls::copy_attributes(int from, int to) {
  return fails(Call::CopyAttributes) ? -1 : real().copy_attributes(from, to);
}

}  // namespace testing_support
