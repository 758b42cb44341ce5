/*
 * Joins the records of walks run as tasks into one list, and reads batches of candidate files. A
 * walk's output holds its own records plus splices, each naming the record index its subtree goes
 * before; taking a part follows these recursively and stores pointers, not copies. Sorting the
 * segments by address comes last, after every part is taken.
 */
#include "walk/task_splice.hpp"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "scan/file_markers.hpp"

namespace notesweep {

std::size_t count_records(const Output& out) {
  std::size_t count = out.records.size();
  for (const Splice& splice : out.splices) count += count_records(splice.subtree->out);
  return count;
}

// The close runs only once unshare has succeeded: on a table still shared it would close
// descriptors other threads are using. Descriptors 0 to 2 stay open.
void own_descriptor_table() {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer knows a descriptor by its number in one table: it would take two tables'
  // same numbers for one file used by two threads. The tasks go by path either way.
#else
  if (::unshare(CLONE_FILES) == 0) ::close_range(STDERR_FILENO + 1, ~0U, 0);
#endif
}

namespace {

// With five own records and a three-record subtree at 2, the segments start at places 0, 2 and 5
// in `order`.
void collect(const Output& out, RecordList& into, std::optional<common::FsError>& fatal) {
  std::size_t from = 0;
  auto segment = [&](std::size_t to) {
    if (to == from) return;
    into.segments.push_back({out.records.data() + from, to - from, into.order.size()});
    for (std::size_t i = from; i < to; ++i) into.order.push_back(&out.records[i]);
    from = to;
  };
  for (const Splice& splice : out.splices) {
    segment(splice.at);
    if (splice.subtree->fatal && !fatal) fatal = splice.subtree->fatal;
    collect(splice.subtree->out, into, fatal);
  }
  segment(out.records.size());
  // Dropped subtrees add no records, but their resource errors still count.
  for (const Splice& splice : out.dropped) {
    if (splice.subtree->fatal && !fatal) fatal = splice.subtree->fatal;
  }
}

}  // namespace

// The pointers collected stay good because the Output stays put on the heap; only its owner moves.
void RecordList::take(std::unique_ptr<Output> part, std::optional<common::FsError>& fatal) {
  order.reserve(order.size() + count_records(*part));
  collect(*part, *this, fatal);
  parts.push_back(std::move(part));
}

// std::less<> orders pointers into unrelated arrays too, which a plain < does not promise.
void RecordList::done() { std::ranges::sort(segments, std::less<>(), &RecordSegment::first); }

std::optional<common::FsError> FileBatch::read(Records& out, std::string& buffer,
                                               const FileMarkers* markers, const FileId* skip) {
  if (!dir) {
    // The directory again by its path; where it is another by now, its files are passed over.
    auto opened =
        common::open_for_reading(AT_FDCWD, dir_path.empty() ? "/" : dir_path.c_str(), O_DIRECTORY);
    if (!opened)
      return is_resource_error(opened.error()) ? std::optional(opened.error()) : std::nullopt;
    auto self = common::status_of(opened->get());
    if (!self || self->device != device || self->inode != inode) return std::nullopt;
    dir = std::make_shared<common::ReadFd>(std::move(*opened));
  }
  for (const Item& item : items) {
    auto fd = common::open_for_reading(dir->get(), bytes.c_str() + item.name);
    if (!fd) {
      // A file that fails to open for any other reason is skipped, and the batch goes on.
      if (is_resource_error(fd.error())) return fd.error();
      continue;
    }
    const std::string_view text(bytes.data() + item.text, item.text_size);
    const std::string_view raw(bytes.data() + item.raw, item.raw_size);
    if (auto scanned =
            scan_candidate(fd->get(), buffer, text, raw, {markers, item.file_type}, out, skip);
        !scanned) {
      return scanned.error();
    }
  }
  dir.reset();
  return std::nullopt;
}

}  // namespace notesweep
