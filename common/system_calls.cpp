/*
 * Forwards file-layer operations to the kernel, libacl and libattr, and decides which
 * implementation callers get. Code asks system_calls() for the current object and calls through
 * it; that is the shared platform object unless a ScopedSystemCalls has set the file-wide pointer.
 * The forwarders neither retry nor loop, so short counts, EINTR and errno reach the caller as they
 * came.
 */
#include "common/system_calls.hpp"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace common {

namespace {

// The leading :: in the bodies matters: without it a name such as close would find the member
// itself and recurse instead of reaching the library.
class PosixSystemCalls final : public SystemCalls {
 public:
  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    return ::openat(dirfd, path, flags, mode);
  }
  int close(int fd) override { return ::close(fd); }
  ssize_t read(int fd, void* buffer, std::size_t size) override { return ::read(fd, buffer, size); }
  int fstat(int fd, struct stat* status) override { return ::fstat(fd, status); }
  int fstatat(int dirfd, const char* path, struct stat* status, int flags) override {
    return ::fstatat(dirfd, path, status, flags);
  }
  ssize_t getdents64(int fd, void* buffer, std::size_t size) override {
    // Goes through syscall(), which still turns a kernel error into -1 and errno; 0 means the end
    // of the directory.
    return ::syscall(SYS_getdents64, fd, buffer, size);
  }
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    return ::pread(fd, buffer, size, offset);
  }
  off_t lseek(int fd, off_t offset, int whence) override { return ::lseek(fd, offset, whence); }
  int fcntl(int fd, int command, int argument) override { return ::fcntl(fd, command, argument); }
  int inode_flags(int fd, int* flags) override { return ::ioctl(fd, FS_IOC_GETFLAGS, flags); }
  int flock(int fd, int operation) override { return ::flock(fd, operation); }

  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    return ::write(fd, buffer, size);
  }
  ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t offset) override {
    return ::pwrite(fd, buffer, size, offset);
  }
  int fsync(int fd) override { return ::fsync(fd); }
  int ftruncate(int fd, off_t size) override { return ::ftruncate(fd, size); }
  int fchown(int fd, uid_t owner, gid_t group) override { return ::fchown(fd, owner, group); }
  int fchmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
  int renameat(int from_dir, const char* from, int to_dir, const char* to,
               unsigned flags) override {
    // renameat2 because plain renameat has no flags argument.
    return ::renameat2(from_dir, from, to_dir, to, flags);
  }
  int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) override {
    return ::linkat(from_dir, from, to_dir, to, flags);
  }
  int unlinkat(int dirfd, const char* path, int flags) override {
    return ::unlinkat(dirfd, path, flags);
  }
  ssize_t readlinkat(int dirfd, const char* path, char* buffer, std::size_t size) override {
    return ::readlinkat(dirfd, path, buffer, size);
  }
  int fallocate(int fd, int mode, off_t offset, off_t length) override {
    // Unlike posix_fallocate, which returns the error number, this one reports through errno and
    // so fits the interface.
    return ::fallocate(fd, mode, offset, length);
  }
  ssize_t getrandom(void* buffer, std::size_t size, unsigned flags) override {
    return ::getrandom(buffer, size, flags);
  }
  int getrlimit(int resource, struct rlimit* limit) override {
    return ::getrlimit(resource, limit);
  }
  int clock_gettime(clockid_t clock, struct timespec* time) override {
    return ::clock_gettime(clock, time);
  }
  // The paths only name the files in messages, which go nowhere without an error context.
  int copy_permissions(int from, int to) override {
    return ::perm_copy_fd("", from, "", to, nullptr);
  }
  int copy_attributes(int from, int to) override {
    // The check callback filters out the attributes that hold permissions, so this copy does not
    // overwrite what copy_permissions set.
    return ::attr_copy_fd("", from, "", to, attr_copy_check_permissions, nullptr);
  }
};

// Not owned and not synchronized: change it only while no other thread is in system_calls(). Null
// selects the platform calls.
SystemCalls* in_force = nullptr;

}  // namespace

SystemCalls& posix_system_calls() {
  static PosixSystemCalls calls;
  return calls;
}

SystemCalls& system_calls() { return in_force != nullptr ? *in_force : posix_system_calls(); }

// The old pointer is saved before the body replaces it, so scopes nest: an outer one saves null,
// an inner one saves the outer's calls. `calls` must outlive the scope.
ScopedSystemCalls::ScopedSystemCalls(SystemCalls& calls) : previous_(in_force) {
  in_force = &calls;
}

// Scopes must end in reverse order; ending the outer first would let the inner put the outer's
// calls back in force.
ScopedSystemCalls::~ScopedSystemCalls() { in_force = previous_; }

// With a null offset pointer the descriptor's own position is used and moved; otherwise the
// pointed-to offset advances instead.
ssize_t SystemCalls::copy_file_range(int from, off_t* from_at, int to, off_t* to_at,
                                     std::size_t size) {
  return ::copy_file_range(from, from_at, to, to_at, size, 0);
}

}  // namespace common
