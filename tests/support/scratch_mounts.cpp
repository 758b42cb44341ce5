/*
 * Mounts a small tmpfs or a loop-mounted ext2 image over a given directory and detaches it in the
 * destructor. When a step fails, mounted_ stays false and the destructor leaves the directory
 * alone, so a test asks mounted() before it relies on the limits.
 */
#include "scratch_mounts.hpp"

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace testing_support {

SmallTmpfs::SmallTmpfs(const std::string& at, const char* size) : at_(at) {
  const std::string options = std::string("size=") + size;
  mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallTmpfs::~SmallTmpfs() {
  if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

Ext2Image::Ext2Image(const std::string& image, const std::string& at, std::size_t kib) : at_(at) {
  std::ofstream(image, std::ios::binary | std::ios::trunc).close();
  if (::truncate(image.c_str(), static_cast<off_t>(kib) << 10) != 0) return;
  // No blocks kept for root, who runs the tests: "full" is full for every user.
  const std::string make = "mkfs.ext2 -q -F -I 128 -m 0 -b 1024 '" + image + "' >/dev/null 2>&1";
  const std::string mount = "mount -o loop '" + image + "' '" + at + "' >/dev/null 2>&1";
  mounted_ = std::system(make.c_str()) == 0 && std::system(mount.c_str()) == 0;
}

Ext2Image::~Ext2Image() {
  if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

void fill_leaving(const std::string& dir, std::uint64_t left) {
  struct statvfs st {};
  ::statvfs(dir.c_str(), &st);
  // f_bavail counts blocks of f_frsize bytes: 256 blocks of 4096 with `left` 4096 give a filler of
  // 1044480 bytes. `left` must not exceed the free room, as the unsigned difference would wrap.
  const std::uint64_t free = std::uint64_t{st.f_bavail} * st.f_frsize;
  std::ofstream(dir + "/filler", std::ios::binary) << std::string(free - left, 'f');
}

}  // namespace testing_support
