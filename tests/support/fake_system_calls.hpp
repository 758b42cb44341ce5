#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
  Count,
};

// Forwards every call to the real ones, but makes chosen calls fail: the n-th call of a
// kind (counted from 1 since the fake was made), or every call of a kind from the n-th on,
// with a chosen error number and nothing done. Put in force with common::ScopedSystemCalls.
class FaultySystemCalls : public common::SystemCalls {
 public:
  // The `occurrence`-th call of `call` fails with `error`.
  FaultySystemCalls& fail(Call call, int occurrence, int error);
  // Every call of `call` from the `occurrence`-th on fails with `error`.
  FaultySystemCalls& fail_from(Call call, int occurrence, int error);
  // How many calls of a kind were made, failed ones included.
  int count(Call call) const { return counts_[index(call)]; }
  // Whether every planned fault was reached.
  bool all_faults_hit() const;

  int openat(int dirfd, const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t read(int fd, void* buffer, std::size_t size) override;
  int fstat(int fd, struct stat* status) override;
  int fstatat(int dirfd, const char* path, struct stat* status, int flags) override;
  ssize_t getdents64(int fd, void* buffer, std::size_t size) override;

  ssize_t write(int fd, const void* buffer, std::size_t size) override;
  ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t offset) override;
  int fsync(int fd) override;
  int ftruncate(int fd, off_t size) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  int fchmod(int fd, mode_t mode) override;
  int renameat(int from_dir, const char* from, int to_dir, const char* to) override;
  int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) override;
  int unlinkat(int dirfd, const char* path, int flags) override;
  ssize_t readlinkat(int dirfd, const char* path, char* buffer, std::size_t size) override;

 private:
  struct Fault {
    Call call;
    int occurrence;
    bool onwards;
    int error;
    bool hit = false;
  };
  static std::size_t index(Call call) { return static_cast<std::size_t>(call); }
  // Counts the call; true (with errno set) where it is to fail.
  bool fails(Call call);

  std::array<int, static_cast<std::size_t>(Call::Count)> counts_{};
  std::vector<Fault> faults_;
};

}  // namespace testing_support
