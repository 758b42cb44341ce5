/*
 * Tells which blob a work tree's file holds, hashing its bytes only where the index's recorded
 * status does not settle it. The entries come from parse, or in `of` from the library where parse
 * gives up, and stay sorted by path because lookups are binary searches. Status questions go
 * through status_at, which compares a file with its entry, unless stat_entries has already stored
 * the answer. stat_entries replaces those stored answers, so it has to finish before other threads
 * start asking.
 */
#include "history/work_tree_blobs.hpp"

#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "common/threads.hpp"
#include "history/repository_state.hpp"

namespace notesweep::history {

namespace {

// The file's bytes, read whole; false where it cannot be.
bool read_whole(const std::string& path, std::string& buffer) {
  // A symlink at the end of the path makes the open fail, so a link is never read as the bytes of
  // its target. An index file that is itself a symlink is refused here too.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return false;
  buffer.clear();
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      ::close(fd);
      // The buffer may hold the first part of the file by now; its content counts only when true
      // is returned.
      return false;
    }
    if (n == 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

// The work tree's top opened, the index read and parsed; false where the library must read
// it. The index's time is its file's as read: entries changed in its second may not show.
bool WorkTreeBlobs::parse(const std::string& index_file) {
  const int top = ::open(top_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (top >= 0) {
    // Copies of the object share this descriptor and the last one closes it. Where the open
    // failed, top_fd_ stays null and lookups use full paths under top_ instead.
    top_fd_ = std::shared_ptr<const int>(new int(top), [](const int* fd) {
      ::close(*fd);
      delete fd;
    });
  }
  struct stat status;
  // Taken before the index is read: should the index be replaced in between, the older time makes
  // more entries look racy, which costs hashing but does not trust a stale id. If stat fails the
  // time stays 0, and entries modified since the epoch are then all racy.
  if (::stat(index_file.c_str(), &status) == 0) {
    index_sec_ = status.st_mtim.tv_sec;
    index_nsec_ = static_cast<std::uint32_t>(status.st_mtim.tv_nsec);
  }
  if (std::string bytes;
      read_whole(index_file, bytes) && parse_index(bytes, entries_, &cache_tree_)) {
    // The index is sorted by path bytes already; a conflict's stages are left out above.
    if (!std::ranges::is_sorted(entries_, {}, &Cached::path)) {
      std::ranges::sort(entries_, {}, &Cached::path);
    }
    return true;
  }
  // read_through_library appends to entries_, so whatever parse_index left has to go first. The
  // open top and the index's time are kept, as status_at needs them for the library's entries too.
  entries_.clear();
  cache_tree_ = CacheTree{};
  return false;
}

GitResult<WorkTreeBlobs> WorkTreeBlobs::of(const Repository& repo) {
  WorkTreeBlobs blobs;
  blobs.top_ = repo.work_tree();
  blobs.git_dir_ = repo.git_dir();
  if (!blobs.parse(repo.git_dir() + "index")) {
    if (auto read = blobs.read_through_library(repo); !read) return std::unexpected(read.error());
    if (!std::ranges::is_sorted(blobs.entries_, {}, &Cached::path)) {
      std::ranges::sort(blobs.entries_, {}, &Cached::path);
    }
  }
  return blobs;
}

std::optional<WorkTreeBlobs> WorkTreeBlobs::read_index(const std::string& git_dir,
                                                       const std::string& top) {
  WorkTreeBlobs blobs;
  blobs.top_ = top;
  blobs.git_dir_ = git_dir;
  if (!blobs.parse(git_dir + "index")) return std::nullopt;
  return blobs;
}

void WorkTreeBlobs::stat_entries(std::size_t threads,
                                 const std::function<bool(std::size_t)>& wanted) {
  std::vector<Status> found(entries_.size());
  // One char per entry, not std::vector<bool>, whose packed bits would make threads writing
  // neighbouring entries race.
  std::vector<char> looked(entries_.size(), 0);
  const int top = top_fd_ ? *top_fd_ : AT_FDCWD;
  std::atomic<std::size_t> next{0};
  constexpr std::size_t kSlice = 256;
  const auto work = [&] {
    std::string file;
    // Each fetch_add claims a slice of 256 entries for one thread, so no slot has two writers, and
    // relaxed order is enough to hand out distinct ranges.
    for (std::size_t at; (at = next.fetch_add(kSlice, std::memory_order_relaxed)) < found.size();) {
      for (std::size_t i = at; i < std::min(found.size(), at + kSlice); ++i) {
        if (wanted && !wanted(i)) continue;
        file = top_fd_ ? entries_[i].path : top_ + entries_[i].path;
        found[i] = status_at(top, file.c_str(), &entries_[i]);
        looked[i] = 1;
      }
    }
  };
  // No more threads than there are slices to share: 1000 entries give at most 1000 / 256 + 1 = 4.
  common::run_beside(std::min(threads, found.size() / kSlice + 1), work);
  statuses_ = std::move(found);
  looked_up_ = std::move(looked);
}

GitResult<> WorkTreeBlobs::read_through_library(const Repository& repo) {
  git_index* index = nullptr;
  const int code = LIBGIT2(git_repository_index)(&index, repo.state().repo);
  if (code != 0) return std::unexpected(last_error(code, "index"));
  const std::size_t count = LIBGIT2(git_index_entrycount)(index);
  entries_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry* entry = LIBGIT2(git_index_get_byindex)(index, i);
    // A path in conflict has only entries of stages above 0, so it is left out and later treated
    // like a path the index does not know.
    if (entry == nullptr || GIT_INDEX_ENTRY_STAGE(entry) != 0) continue;
    entries_.push_back(Cached{entry->path, to_id(entry->id), entry->mtime.seconds,
                              entry->ctime.seconds, entry->mtime.nanoseconds,
                              entry->ctime.nanoseconds, entry->file_size, entry->ino, entry->mode,
                              (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0});
  }
  LIBGIT2(git_index_free)(index);
  return {};
}

WorkTreeBlobs::Status WorkTreeBlobs::status_at(int top, const char* path,
                                               const Cached* cached) const {
  struct stat status;
  if (::fstatat(top, path, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) {
    return {};
  }
  Status out{true, static_cast<std::uint64_t>(status.st_size), std::nullopt};
  if (cached != nullptr) {
    const bool same = cached->size == static_cast<std::uint64_t>(status.st_size) &&
                      cached->mtime_sec == status.st_mtim.tv_sec &&
                      cached->mtime_nsec == static_cast<std::uint32_t>(status.st_mtim.tv_nsec) &&
                      cached->ctime_sec == status.st_ctim.tv_sec &&
                      cached->ctime_nsec == static_cast<std::uint32_t>(status.st_ctim.tv_nsec) &&
                      cached->inode == static_cast<std::uint64_t>(status.st_ino);
    // A file changed at or after the moment the index was written could still show the recorded
    // size and times, so its id is not used. With an index time of 100 s and 500 ns, an entry
    // modified at 100 s 499 ns can be trusted and one at 100 s 500 ns cannot.
    const bool racy = cached->mtime_sec > index_sec_ ||
                      (cached->mtime_sec == index_sec_ && cached->mtime_nsec >= index_nsec_);
    if (same && !racy) out.cached = cached->id;
  }
  return out;
}

std::optional<std::size_t> WorkTreeBlobs::entry_of(std::string_view path) const {
  auto at = std::ranges::lower_bound(entries_, path, std::less<>(), &Cached::path);
  if (at == entries_.end() || at->path != path) return std::nullopt;
  return static_cast<std::size_t>(at - entries_.begin());
}

WorkTreeBlobs::Status WorkTreeBlobs::status_of_entry(std::size_t entry) const {
  // looked_up_ is empty until stat_entries has run, hence the bound check. A stored status is a
  // snapshot: changes to the file after that call do not show.
  if (entry < looked_up_.size() && looked_up_[entry]) return statuses_[entry];
  const Cached& cached = entries_[entry];
  const std::string file = top_fd_ ? cached.path : top_ + cached.path;
  return status_at(top_fd_ ? *top_fd_ : AT_FDCWD, file.c_str(), &cached);
}

WorkTreeBlobs::Status WorkTreeBlobs::status_of(std::string_view path) const {
  if (const auto entry = entry_of(path)) return status_of_entry(*entry);
  const std::string file = top_fd_ ? std::string(path) : top_ + std::string(path);
  // Without an entry there is no id to offer, so blob_of hashes such a file.
  return status_at(top_fd_ ? *top_fd_ : AT_FDCWD, file.c_str(), nullptr);
}

std::optional<ObjectId> WorkTreeBlobs::blob_of(std::string_view path, std::string& buffer) const {
  const Status status = status_of(path);
  if (!status.regular) return std::nullopt;
  if (status.cached) return status.cached;
  // Reached only when the status gave no id; otherwise `buffer` is left untouched. A file that
  // vanishes after its status was taken gives nothing. Threads calling this at once each need a
  // buffer of their own.
  if (!read_whole(top_ + std::string(path), buffer)) return std::nullopt;
  return Repository::hash_blob(buffer);
}

bool WorkTreeBlobs::holds(std::string_view path, std::string_view bytes,
                          std::string& buffer) const {
  // The index is not consulted: the file is read in full each time, and one that cannot be read
  // counts as different.
  return read_whole(top_ + std::string(path), buffer) && buffer == bytes;
}

}  // namespace notesweep::history
