#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <span>
#include <thread>

#include "common/fs_write_parts.hpp"
#include "common/text.hpp"

namespace common {

namespace write_parts {

// A device or pipe takes the bytes as they come; opened for writing only, and without
// waiting, a FIFO that no one reads is ENXIO.
[[nodiscard]] FsResult<void> open_stream(Target& t) {
  t.fd.reset();  // held for reading and writing, a FIFO would have its reader
  t.fd.reset(sys().openat(t.dir.fd.get(), t.name.c_str(), O_WRONLY | kTargetFlags, 0));
  if (!t.fd.valid()) return os_error();
  const int flags = sys().fcntl(t.fd.get(), F_GETFL, 0);
  if (flags < 0 || sys().fcntl(t.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return os_error();
  return {};
}

// Which way a file is written follows one rule: it is replaced by a new file only where the
// new file keeps everything the old one has (its other names, owner and group, mode bits,
// ACL and extended attributes), its directory takes a new file and drops the old, and no
// other program holds it open (its lease refused for that); else it is written in place,
// behind a backup of its old content.
[[nodiscard]] FsResult<Outcome> write_locked(Target& t, const Bytes& content, bool exists) {
  if (!exists)
    return t.dir_keeps_names ? create_in_place(t, content) : replace(t, content, nullptr);
  // Renaming would split a file with several names into two, and leave a program that holds
  // the file open writing to the old one.
  if (t.st.st_nlink > 1 || t.dir_keeps_names || t.open_elsewhere) {
    return write_in_place(t, content);
  }
  auto replaced = replace(t, content, &t.st);
  if (!replaced || *replaced != Outcome::WriteInPlace) return replaced;
  return write_in_place(t, content);
}

[[nodiscard]] FsResult<void> name_target(const std::string& path, Target& t) {
  auto resolved = follow_links(path);
  if (!resolved) return std::unexpected(resolved.error());
  t.path = std::move(*resolved);
  t.name = name_of(t.path);
  t.prefix = t.path.substr(0, t.path.size() - t.name.size());
  t.stem = own_stem(t.name);
  return {};
}

[[nodiscard]] FsResult<Found> open_for_attempt(Target& t, bool must_exist, int attempt) {
  // Each try starts afresh, its locks and lease released with the descriptors of the last.
  t.fd.reset();
  t.leased = false;
  t.open_elsewhere = false;
  if (auto opened = open_directory(parent_of(t.path), t.dir); !opened) {
    return std::unexpected(opened.error());
  }
  auto found = open_locked(t, must_exist);
  if (!found || *found == Found::Stream) return found;
  t.dir_keeps_names = keeps_every_name(t.dir);
  // What is left as it is, is named once.
  if (auto cleared = clear_leftovers(t, *found == Found::Regular, attempt == 1); !cleared) {
    return std::unexpected(cleared.error());
  }
  return found;
}

namespace {

// A try's write of `content` over the file it found, opened and locked: a file that holds it
// already is left as it is.
[[nodiscard]] FsResult<Outcome> write_found(Target& t, const Bytes& content, bool exists) {
  // Before the old content is compared, with the new or with what was read.
  if (exists && t.writable) take_lease(t);
  if (exists && t.readable && content.size() == static_cast<std::uint64_t>(t.st.st_size)) {
    auto same = holds_exactly(t.fd.get(), content);
    if (!same) return std::unexpected(same.error());
    if (*same) return Outcome::Done;
  }
  // The error a direct write would meet.
  if (exists && !t.writable) return std::unexpected(FsError::os(EACCES));
  return write_locked(t, content, exists);
}

}  // namespace

[[nodiscard]] FsResult<void> write_from(Target& t, const Bytes& content, int attempt) {
  for (;; ++attempt) {
    auto found = open_for_attempt(t, false, attempt);
    if (!found) return std::unexpected(found.error());
    if (*found == Found::Stream) {
      if (auto opened = open_stream(t); !opened) return opened;
      return write_bytes(t.fd.get(), content);
    }
    auto outcome = write_found(t, content, *found == Found::Regular);
    if (!outcome) return std::unexpected(outcome.error());
    if (*outcome == Outcome::Done) return {};
    if (attempt >= kUpdateAttempts) return std::unexpected(FsError::changed().with_path(t.path));
  }
}

}  // namespace write_parts

namespace {

using namespace write_parts;

// What update_file reads and makes: the new content from a transform of the old text.
struct Job {
  std::string* text = nullptr;
  ReadAs how;
  const Transform* transform = nullptr;
};

[[nodiscard]] FsResult<void> read_and_transform(Target& t, Job& job, std::string_view& content) {
  std::string& text = *job.text;
  const auto size = static_cast<std::uint64_t>(t.st.st_size);
  const std::size_t front = job.how.front != nullptr ? job.how.front(size) : 0;
  const FileStatus status{FileType::Regular, t.st.st_dev, t.st.st_ino, size};
  // Taken before the first byte is read: an edit after it may keep the times only where
  // they are that recent.
  struct timespec read_at {};
  const bool timed = sys().clock_gettime(CLOCK_REALTIME_COARSE, &read_at) == 0;
  if (auto read = read_open_file(t.fd.get(), text, front, status); !read) return read;
  if (job.how.utf8 && !is_valid_utf8(std::string_view(text).substr(front))) {
    text.clear();
    return std::unexpected(FsError::invalid_utf8());
  }
  t.racy = !timed || is_racy(t.st, read_at);
  try {
    // Kept apart, as the transform may change the text it is given.
    if (t.racy) t.read_bytes.assign(text, front);
    content = (*job.transform)(text, front);
  } catch (const std::bad_alloc&) {
    return std::unexpected(FsError::os(ENOMEM));
  } catch (const std::length_error&) {
    return std::unexpected(FsError::os(ENOMEM));
  }
  return {};
}

// The file is read and transformed again on every try, as another program may have
// changed it.
[[nodiscard]] FsResult<void> run_job(const std::string& path, Job& job) {
  Target t;
  if (auto named = name_target(path, t); !named) return named;
  for (int attempt = 1;; ++attempt) {
    auto found = open_for_attempt(t, true, attempt);
    if (!found) return std::unexpected(found.error());
    if (*found == Found::Stream) return std::unexpected(FsError::not_regular_file());
    std::string_view transformed;
    if (auto made = read_and_transform(t, job, transformed); !made) return made;
    auto outcome = write_found(t, Bytes(transformed), true);
    if (!outcome) return std::unexpected(outcome.error());
    if (*outcome == Outcome::Done) return {};
    if (attempt == kUpdateAttempts) return std::unexpected(FsError::changed().with_path(t.path));
  }
}

[[nodiscard]] FsResult<void> write_content(const std::string& path, const Bytes& content) {
  Target t;
  if (auto named = name_target(path, t); !named) return named;
  return write_from(t, content, 1);
}

}  // namespace

FsResult<void> update_file(const std::string& path, std::string& text, ReadAs how,
                           Transform transform) {
  Job job{&text, how, &transform};
  return run_job(path, job);
}

FsResult<void> write_file(const std::string& path, std::string_view content) {
  return write_content(path, content);
}

FsResult<void> write_file(const std::string& path, std::span<const std::string_view> pieces) {
  return write_content(path, Bytes(pieces));
}

FsResult<WriteTarget> probe_write_target(const std::string& path) {
  auto resolved = follow_links(path);
  if (!resolved) return std::unexpected(resolved.error());
  struct stat st;
  if (sys().fstatat(AT_FDCWD, resolved->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return WriteTarget::Missing;
    return std::unexpected(last_os_error());
  }
  if (S_ISDIR(st.st_mode)) return std::unexpected(FsError::os(EISDIR));
  if (S_ISREG(st.st_mode)) return WriteTarget::Regular;
  Fd fd(sys().openat(AT_FDCWD, resolved->c_str(), O_WRONLY | kTargetFlags, 0));
  if (!fd.valid()) return std::unexpected(last_os_error());
  return WriteTarget::Stream;
}

}  // namespace common
