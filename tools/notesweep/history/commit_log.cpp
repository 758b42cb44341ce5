/*
 * Keeps a count and an array of fixed-size records in one anonymous shared mapping, which stays
 * common to the processes after a fork. append fills the next free record and then raises the
 * count; read_into copies the records below the count into a process's own map.
 */
#include "history/commit_log.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <new>

namespace notesweep::history {

static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the count is shared by processes: it must need no lock");

namespace {

constexpr std::size_t kRecordsAt = 64;

}  // namespace

std::unique_ptr<CommitLog> CommitLog::create(std::size_t capacity) {
  const std::size_t bytes = kRecordsAt + capacity * sizeof(Record);
  void* map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  new (map) Header{0};
  return std::unique_ptr<CommitLog>(new CommitLog(map, bytes, capacity));
}

CommitLog::~CommitLog() { ::munmap(map_, bytes_); }

CommitLog::Record* CommitLog::records() const {
  return reinterpret_cast<Record*>(static_cast<char*>(map_) + kRecordsAt);
}

bool CommitLog::append(const ObjectId& id, const Repository::CommitLinks& links) {
  // Relaxed is enough, as only the one writer changes the count.
  const std::uint64_t count = header().count.load(std::memory_order_relaxed);
  if (count >= capacity_ || links.parents.size() > kParents) return false;
  Record& record = records()[count];
  record.id = id;
  record.tree = links.tree;
  record.time = links.time;
  record.parents = static_cast<std::uint32_t>(links.parents.size());
  for (std::size_t i = 0; i < links.parents.size(); ++i) record.parent[i] = links.parents[i];
  // The release store pairs with the acquire load in read_into: stored any earlier, the count
  // could cover a half-written record.
  header().count.store(count + 1, std::memory_order_release);
  return true;
}

std::size_t CommitLog::read_into(std::size_t from, KnownCommits& known) const {
  const std::uint64_t count = header().count.load(std::memory_order_acquire);
  for (std::size_t i = from; i < count; ++i) {
    const Record& record = records()[i];
    Repository::CommitLinks links{record.tree, {}, record.time};
    links.parents.assign(record.parent,
                         record.parent + std::min<std::size_t>(record.parents, kParents));
    // A commit already known keeps its entry. The count returned below serves as the next call's
    // `from`, so no record is copied twice.
    known.try_emplace(record.id, std::move(links));
  }
  return static_cast<std::size_t>(count);
}

}  // namespace notesweep::history
