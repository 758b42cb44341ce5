// The checks that a file is still as it was read, right before it is overwritten or replaced.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "common/fs_write_parts.hpp"

namespace common::write_parts {

namespace {

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

constexpr std::int64_t kNanoseconds = 1'000'000'000;
// The coarsest step file systems keep times in (FAT's two seconds).
constexpr std::int64_t kCoarsestStep = 2 * kNanoseconds;

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kNanoseconds + time.tv_nsec;
}

// The step of the file system's times, at most: every time it keeps is a whole multiple of
// it, so a file's own times bound it. Where they are whole seconds (ext2's small inodes,
// FAT), it may be as coarse as any.
std::int64_t timestamp_step(const struct stat& st) {
  const std::int64_t step =
      std::gcd(std::gcd(kNanoseconds, static_cast<std::int64_t>(st.st_mtim.tv_nsec)),
               static_cast<std::int64_t>(st.st_ctim.tv_nsec));
  return step == kNanoseconds ? kCoarsestStep : step;
}

}  // namespace

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Git's racy-file rule. File times come from the coarse clock, truncated to the file
// system's step, so an edit after `read_at` gets times later than a step before it: a file
// whose times are older than that cannot change unseen; a newer one may keep its times
// through an edit within the same step, and only its bytes can tell.
bool is_racy(const struct stat& st, const struct timespec& read_at) {
  const std::int64_t latest = std::max(nanoseconds(st.st_mtim), nanoseconds(st.st_ctim));
  return latest >= nanoseconds(read_at) - timestamp_step(st);
}

// Whether `now` is the file as it was read, with the size and the content time it had.
bool same_content(const struct stat& now, const struct stat& read) {
  return same_file(now, read) && now.st_size == read.st_size &&
         same_time(now.st_mtim, read.st_mtim);
}

// Whether `name` in `dir` still names the file as it was read: the same file, not a link
// put in its place, with the size and the times it had. With no file read, whether there
// is still none.
bool still_as_read(const Directory& dir, const char* name, const struct stat* read) {
  struct stat now;
  if (sys().fstatat(dir.fd.get(), name, &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return read == nullptr && errno == ENOENT;
  }
  return read != nullptr && same_content(now, *read) && same_time(now.st_ctim, read->st_ctim);
}

// Whether the open file, known to have the length of `content`, holds exactly it.
[[nodiscard]] FsResult<bool> holds_exactly(int fd, const Bytes& content) {
  Chunk chunk;
  if (!chunk.bytes) return std::unexpected(FsError::os(ENOMEM));
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t want = std::min(kCopyChunk, content.size() - at);
    ssize_t n = sys().pread(fd, chunk.bytes.get(), want, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    if (n == 0) return false;
    const char* read = chunk.bytes.get();
    auto same = content.substr(at, static_cast<std::size_t>(n)).each_run([&](std::string_view run) {
      const bool equal = std::memcmp(read, run.data(), run.size()) == 0;
      read += run.size();
      return equal;
    });
    if (!same || !*same) return same;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the open target still holds the bytes read, where its times alone cannot tell.
[[nodiscard]] FsResult<bool> holds_what_was_read(const Target& t) {
  if (!t.racy) return true;
  if (t.read_bytes.size() != static_cast<std::uint64_t>(t.st.st_size)) return false;
  return holds_exactly(t.fd.get(), std::string_view(t.read_bytes));
}

// Whether the target's path still names the file as it was read: the same file with the
// size and times it had and, where those cannot tell, the same bytes.
[[nodiscard]] FsResult<bool> unchanged_since_read(const Target& t) {
  if (!still_as_read(t.dir, t.name.c_str(), &t.st)) return false;
  return holds_what_was_read(t);
}

// Whether, right before the cut to the new length, the path still names the file written and
// the file still has its old length: one that grew meanwhile would lose its new end to the cut.
bool keeps_its_length(const Target& t, std::uint64_t old_size) {
  struct stat now;
  struct stat named;
  return sys().fstat(t.fd.get(), &now) == 0 &&
         static_cast<std::uint64_t>(now.st_size) == old_size &&
         sys().fstatat(t.dir.fd.get(), t.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(named, now);
}

}  // namespace common::write_parts
