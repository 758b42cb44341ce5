#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>

namespace common {

// The system calls of the file layer, behind one small interface so that tests can put a
// fault-injecting fake in place of the real ones. Each behaves as the call it is named
// after: -1 and errno on failure, unless its comment says otherwise.
class SystemCalls {
 public:
  virtual ~SystemCalls() = default;

  // Opening, reading and listing.
  virtual int openat(int dirfd, const char* path, int flags, mode_t mode) = 0;
  virtual int close(int fd) = 0;
  virtual ssize_t read(int fd, void* buffer, std::size_t size) = 0;
  virtual int fstat(int fd, struct stat* status) = 0;
  virtual int fstatat(int dirfd, const char* path, struct stat* status, int flags) = 0;
  virtual ssize_t getdents64(int fd, void* buffer, std::size_t size) = 0;
  virtual ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) = 0;
  virtual off_t lseek(int fd, off_t offset, int whence) = 0;
  // fcntl with an int argument (F_GETFL, F_SETFL).
  virtual int fcntl(int fd, int command, int argument) = 0;
  // The inode flags of an open file (FS_IOC_GETFLAGS: append-only, immutable).
  virtual int inode_flags(int fd, int* flags) = 0;

  // Locking.
  virtual int flock(int fd, int operation) = 0;

  // Writing.
  virtual ssize_t write(int fd, const void* buffer, std::size_t size) = 0;
  virtual ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t offset) = 0;
  virtual int fsync(int fd) = 0;
  virtual int ftruncate(int fd, off_t size) = 0;
  virtual int fchown(int fd, uid_t owner, gid_t group) = 0;
  virtual int fchmod(int fd, mode_t mode) = 0;
  // renameat2: with flags 0 as renameat, or RENAME_EXCHANGE, RENAME_NOREPLACE.
  virtual int renameat(int from_dir, const char* from, int to_dir, const char* to,
                       unsigned flags) = 0;
  virtual int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) = 0;
  virtual int unlinkat(int dirfd, const char* path, int flags) = 0;
  virtual ssize_t readlinkat(int dirfd, const char* path, char* buffer, std::size_t size) = 0;
  virtual int fallocate(int fd, int mode, off_t offset, off_t length) = 0;
  // A copy within the kernel; a fake that leaves it to this one makes the real call.
  virtual ssize_t copy_file_range(int from, off_t* from_at, int to, off_t* to_at,
                                  std::size_t size);
  virtual ssize_t getrandom(void* buffer, std::size_t size, unsigned flags) = 0;
  virtual int getrlimit(int resource, struct rlimit* limit) = 0;
  virtual int clock_gettime(clockid_t clock, struct timespec* time) = 0;
  // The permission bits and POSIX ACL of one open file given to another (libacl's
  // perm_copy_fd).
  virtual int copy_permissions(int from, int to) = 0;
  // Every extended attribute of one open file that the process may set, given to another,
  // apart from those copy_permissions handles (libattr's attr_copy_fd).
  virtual int copy_attributes(int from, int to) = 0;
};

// The calls in force: the real ones unless a test has put others in their place.
SystemCalls& system_calls();

// The real calls of the platform.
SystemCalls& posix_system_calls();

// Puts other calls in force for its lifetime; for tests.
class ScopedSystemCalls {
 public:
  explicit ScopedSystemCalls(SystemCalls& calls);
  ScopedSystemCalls(const ScopedSystemCalls&) = delete;
  ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;
  ~ScopedSystemCalls();

 private:
  SystemCalls* previous_;
};

}  // namespace common
