#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

// Small file systems mounted over a test's directory for the cases the machine's own cannot
// show (a full disk, times kept to the second, no fallocate); each is unmounted on every way
// out of a test. Mounting needs root: mounted() says whether it worked.

// A tmpfs of `size` ("1m").
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& at, const char* size);
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  ~SmallTmpfs();
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// An ext2 of `kib` KiB with 128-byte inodes, kept in the file `image`: its times are whole
// seconds and it has no fallocate, as older and smaller file systems have not.
class Ext2Image {
 public:
  Ext2Image(const std::string& image, const std::string& at, std::size_t kib);
  Ext2Image(const Ext2Image&) = delete;
  Ext2Image& operator=(const Ext2Image&) = delete;
  ~Ext2Image();
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// Takes all free room of the file system of `dir` but `left` bytes, in a file "filler".
void fill_leaving(const std::string& dir, std::uint64_t left);

}  // namespace testing_support
