#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/system_calls.hpp"

namespace testing_support {

// The system calls a fault can be put on, one for each method of common::SystemCalls.
enum class Call : std::uint8_t {
  Openat,
  Close,
  Read,
  Fstat,
  Fstatat,
  Getdents64,
  Pread,
  Lseek,
  Fcntl,
  InodeFlags,
  Flock,
  Write,
  Pwrite,
  Fsync,
  Ftruncate,
  Fchown,
  Fchmod,
  Renameat,
  Linkat,
  Unlinkat,
  Readlinkat,
  Fallocate,
  Getrandom,
  Getrlimit,
  ClockGettime,
  CopyPermissions,
  CopyAttributes,
  Count,
};

// Which calls a fault or a hook is for: those of one kind that touch a file by its name
// (the path a call names, or the one its descriptor was opened with) and whose open had
// the given flags, counted among themselves only, so that an unrelated extra call does
// not move the fault.
struct Match {
  Call call;
  // The last component of the path; "*suffix" matches every name ending in suffix, and an
  // empty one every name.
  std::string name = {};
  // Flags the open of the path (or of the descriptor) must all have had (O_TMPFILE,
  // O_CREAT | O_EXCL, O_DIRECTORY).
  int open_flags = 0;
  // Flags it must not have had (O_TMPFILE holds O_DIRECTORY's bit).
  int other_flags = 0;
  // The n-th matching call, counted from 1.
  int nth = 1;
  // Also every matching call after the n-th.
  bool onwards = false;
};

// Forwards every call to the real ones, but makes chosen calls fail with a chosen error
// number and nothing done, cuts chosen writes short, or runs a callback just before a
// chosen call. Put in force with common::ScopedSystemCalls.
class FaultySystemCalls : public common::SystemCalls {
 public:
  FaultySystemCalls& fail(Match match, int error);
  // A write or pwrite that writes at most `bytes` bytes: a short write.
  FaultySystemCalls& cut_short(Match match, std::size_t bytes);
  // Runs `hook` before the matching call is made (another program's edit, say).
  FaultySystemCalls& before(Match match, std::function<void()> hook);
  // A file system whose clock stands still: every status gives `file_time` as each of a
  // file's times, and the clock reads `now`. An edit then changes no time, as one within a
  // single tick of a coarse clock does.
  FaultySystemCalls& freeze_times(struct timespec file_time, struct timespec now);
  // Write leases granted as the file system grants them. Without, each is refused as on a
  // file system without leases (EINVAL): a hook that opens the target in the same process
  // would otherwise wait for the lease that process holds.
  FaultySystemCalls& grant_leases() {
    leases_ = true;
    return *this;
  }
  // How many calls of a kind were made, failed ones included.
  int count(Call call) const {
    std::scoped_lock lock(mutex_);
    return counts_[static_cast<std::size_t>(call)];
  }
  // Whether every planned fault and hook was reached.
  bool all_faults_hit() const;

  int openat(int dirfd, const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t read(int fd, void* buffer, std::size_t size) override;
  int fstat(int fd, struct stat* status) override;
  int fstatat(int dirfd, const char* path, struct stat* status, int flags) override;
  ssize_t getdents64(int fd, void* buffer, std::size_t size) override;
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override;
  off_t lseek(int fd, off_t offset, int whence) override;
  int fcntl(int fd, int command, int argument) override;
  int inode_flags(int fd, int* flags) override;
  int flock(int fd, int operation) override;

  ssize_t write(int fd, const void* buffer, std::size_t size) override;
  ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t offset) override;
  int fsync(int fd) override;
  int ftruncate(int fd, off_t size) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int fchmod(int fd, mode_t mode) override;
  int renameat(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) override;
  int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) override;
  int unlinkat(int dirfd, const char* path, int flags) override;
  ssize_t readlinkat(int dirfd, const char* path, char* buffer, std::size_t size) override;
  int fallocate(int fd, int mode, off_t offset, off_t length) override;
  ssize_t getrandom(void* buffer, std::size_t size, unsigned flags) override;
  int getrlimit(int resource, struct rlimit* limit) override;
  int clock_gettime(clockid_t clock, struct timespec* time) override;
  int copy_permissions(int from, int to) override;
  int copy_attributes(int from, int to) override;

 private:
  static constexpr std::size_t kFail = ~std::size_t{0};
  struct Rule {
    Match match;
    int error = 0;
    std::size_t bytes = kFail;   // a short write in place of a failure where set
    std::function<void()> hook;  // a hook in place of a failure where set
    int seen = 0;
    bool hit = false;
  };
  // What a descriptor was opened as.
  struct Opened {
    std::string name;
    int flags;
  };

  // Counts the call and runs its hooks; true (with errno set) where it is to fail, else
  // `size`, where given, cut as planned.
  bool fails(Call call, const std::string& name, int flags, std::size_t* size = nullptr);
  bool fails_on_fd(Call call, int fd, std::size_t* size = nullptr);
  // A status as the frozen clock shows it, where the times are frozen.
  void frozen(struct stat* status) const;

  // Calls come from every thread of a walk; a hook may make calls of its own.
  mutable std::recursive_mutex mutex_;
  std::array<int, static_cast<std::size_t>(Call::Count)> counts_{};
  std::vector<Rule> rules_;
  std::map<int, Opened> opened_;
  bool frozen_ = false;
  bool leases_ = false;
  struct timespec file_time_ {};
  struct timespec now_ {};
};

}  // namespace testing_support
