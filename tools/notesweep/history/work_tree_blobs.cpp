#include "history/work_tree_blobs.hpp"

#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "history/repository_state.hpp"

namespace notesweep::history {

namespace {

// The file's bytes, read whole; false where it cannot be.
bool read_whole(const std::string& path, std::string& buffer) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return false;
  buffer.clear();
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

GitResult<WorkTreeBlobs> WorkTreeBlobs::of(const Repository& repo) {
  WorkTreeBlobs blobs;
  blobs.top_ = repo.work_tree();
  const int top = ::open(blobs.top_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (top >= 0) {
    blobs.top_fd_ = std::shared_ptr<const int>(new int(top), [](const int* fd) {
      ::close(*fd);
      delete fd;
    });
  }
  if (std::string bytes; !read_whole(repo.git_dir() + "index", bytes) ||
                         !parse_index(bytes, blobs.entries_, &blobs.cache_tree_)) {
    blobs.entries_.clear();
    blobs.cache_tree_ = CacheTree{};
    if (auto read = blobs.read_through_library(repo); !read) return std::unexpected(read.error());
  }
  // The index is sorted by path bytes already; a conflict's stages are left out above.
  if (!std::ranges::is_sorted(blobs.entries_, {}, &Cached::path)) {
    std::ranges::sort(blobs.entries_, {}, &Cached::path);
  }
  struct stat status;
  if (::stat((repo.git_dir() + "index").c_str(), &status) == 0) {
    blobs.index_sec_ = status.st_mtim.tv_sec;
    blobs.index_nsec_ = static_cast<std::uint32_t>(status.st_mtim.tv_nsec);
  }
  return blobs;
}

GitResult<> WorkTreeBlobs::read_through_library(const Repository& repo) {
  git_index* index = nullptr;
  const int code = LIBGIT2(git_repository_index)(&index, repo.state().repo);
  if (code != 0) return std::unexpected(last_error(code, "index"));
  const std::size_t count = LIBGIT2(git_index_entrycount)(index);
  entries_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry* entry = LIBGIT2(git_index_get_byindex)(index, i);
    if (entry == nullptr || GIT_INDEX_ENTRY_STAGE(entry) != 0) continue;
    entries_.push_back(Cached{entry->path, to_id(entry->id), entry->mtime.seconds,
                              entry->ctime.seconds, entry->mtime.nanoseconds,
                              entry->ctime.nanoseconds, entry->file_size, entry->ino, entry->mode,
                              (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0});
  }
  LIBGIT2(git_index_free)(index);
  return {};
}

WorkTreeBlobs::Status WorkTreeBlobs::status_of(std::string_view path) const {
  const std::string file = top_fd_ ? std::string(path) : top_ + std::string(path);
  struct stat status;
  if (::fstatat(top_fd_ ? *top_fd_ : AT_FDCWD, file.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(status.st_mode)) {
    return {};
  }
  Status out{true, static_cast<std::uint64_t>(status.st_size), std::nullopt};
  auto at = std::ranges::lower_bound(entries_, path, std::less<>(), &Cached::path);
  if (at != entries_.end() && at->path == path) {
    const Cached& cached = *at;
    const bool same = cached.size == static_cast<std::uint64_t>(status.st_size) &&
                      cached.mtime_sec == status.st_mtim.tv_sec &&
                      cached.mtime_nsec == static_cast<std::uint32_t>(status.st_mtim.tv_nsec) &&
                      cached.ctime_sec == status.st_ctim.tv_sec &&
                      cached.ctime_nsec == static_cast<std::uint32_t>(status.st_ctim.tv_nsec) &&
                      cached.inode == static_cast<std::uint64_t>(status.st_ino);
    const bool racy = cached.mtime_sec > index_sec_ ||
                      (cached.mtime_sec == index_sec_ && cached.mtime_nsec >= index_nsec_);
    if (same && !racy) out.cached = cached.id;
  }
  return out;
}

std::optional<ObjectId> WorkTreeBlobs::blob_of(std::string_view path, std::string& buffer) const {
  const Status status = status_of(path);
  if (!status.regular) return std::nullopt;
  if (status.cached) return status.cached;
  if (!read_whole(top_ + std::string(path), buffer)) return std::nullopt;
  return Repository::hash_blob(buffer);
}

bool WorkTreeBlobs::holds(std::string_view path, std::string_view bytes,
                          std::string& buffer) const {
  return read_whole(top_ + std::string(path), buffer) && buffer == bytes;
}

}  // namespace notesweep::history
