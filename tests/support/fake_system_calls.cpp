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
    if (n == fault.occurrence || (fault.onwards && n > fault.occurrence)) {
      fault.hit = true;
      errno = fault.error;
      return true;
    }
  }
  return false;
}

int FaultySystemCalls::openat(int dirfd, const char* path, int flags, mode_t mode) {
  return fails(Call::Openat) ? -1 : real().openat(dirfd, path, flags, mode);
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
  return fails(Call::Write) ? -1 : real().write(fd, buffer, size);
}
ssize_t FaultySystemCalls::pwrite(int fd, const void* buffer, std::size_t size, off_t offset) {
  return fails(Call::Pwrite) ? -1 : real().pwrite(fd, buffer, size, offset);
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

}  // namespace testing_support
