// A write whose content comes in pieces, each taken as it comes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "common/fs_write_parts.hpp"

namespace common {

namespace {

using namespace write_parts;

// The old bytes, compared with the new as they come, a chunk of the old file at a time.
class OldCompare {
 public:
  void start(int fd, std::uint64_t size) {
    fd_ = fd;
    size_ = size;
    same_ = true;
  }

  void feed(std::string_view piece) {
    while (same_ && !piece.empty()) {
      if (used_ == have_ && !refill()) return;
      const std::size_t n = std::min(piece.size(), have_ - used_);
      same_ = std::memcmp(chunk_.bytes.get() + used_, piece.data(), n) == 0;
      used_ += n;
      piece.remove_prefix(n);
    }
  }

  // Whether every byte so far is the old file's.
  bool matching() const { return same_; }

  // Whether the new content, `size` bytes in all, is the old. A read that failed is an
  // error only where the lengths are the same: a write of the whole compares only then.
  [[nodiscard]] FsResult<bool> same_as_old(std::uint64_t size) const {
    if (size != size_ || fd_ < 0) return false;
    if (error_) return std::unexpected(*error_);
    return same_ && at_ - (have_ - used_) == size_;
  }

 private:
  bool refill() {
    if (at_ >= size_) return same_ = false;  // the new content is longer
    if (!chunk_.bytes) {
      error_ = FsError::os(ENOMEM);
      return same_ = false;
    }
    const std::size_t want = std::min<std::uint64_t>(kCopyChunk, size_ - at_);
    ssize_t n;
    do {
      n = sys().pread(fd_, chunk_.bytes.get(), want, static_cast<off_t>(at_));
    } while (n < 0 && errno == EINTR);
    if (n < 0) error_ = last_os_error();
    if (n <= 0) return same_ = false;
    have_ = static_cast<std::size_t>(n);
    used_ = 0;
    at_ += have_;
    return true;
  }

  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool same_ = false;
  std::uint64_t at_ = 0;  // of the old file, read so far
  std::size_t have_ = 0;  // in the chunk
  std::size_t used_ = 0;  // of those, compared
  std::optional<FsError> error_;
  Chunk chunk_;
};

}  // namespace

struct PieceWrite::State {
  Target t;
  Spool spool;
  OldCompare old;
  FsResult<void> error;
  bool stream = false;
  bool exists = false;
  // Under the lease no other program can change the file: while the new bytes are the old,
  // nothing is kept, and where they first differ those before are copied from the file.
  bool lazy = false;
  struct stat leased_st;
  std::uint64_t size = 0;  // of the new content so far
  // A file written in place takes the new bytes as they come, under the lease.
  bool direct_ok = false;
  bool direct = false;
  DirectInPlace in_place;

  ~State() { in_place.abandon(); }
  void begin(const std::string& path);
  void add(std::string_view piece);
  [[nodiscard]] FsResult<void> leave_lazy();
  [[nodiscard]] FsResult<void> keep_from_old();
  [[nodiscard]] FsResult<void> end();
};

// The first try's start, as write_file's: a stream is written as the pieces come, and a
// regular file's pieces go into the spool, compared with the old bytes on the way.
void PieceWrite::State::begin(const std::string& path) {
  if (error = name_target(path, t); !error) return;
  auto found = open_for_attempt(t, false, 1);
  if (!found) {
    error = std::unexpected(found.error());
    return;
  }
  if (*found == Found::Stream) {
    stream = true;
    error = open_stream(t);
    return;
  }
  exists = *found == Found::Regular;
  // Before the old content is compared with the new.
  if (exists && t.writable) take_lease(t);
  spool.open(t, exists);
  if (exists && t.readable) old.start(t.fd.get(), static_cast<std::uint64_t>(t.st.st_size));
  lazy = exists && t.readable && t.leased && sys().fstat(t.fd.get(), &leased_st) == 0;
  direct_ok = lazy && (t.st.st_nlink > 1 || t.dir_keeps_names);
}

void PieceWrite::State::add(std::string_view piece) {
  if (stream) {
    error = write_all(t.fd.get(), piece);
    return;
  }
  old.feed(piece);
  if (lazy && old.matching()) {
    size += piece.size();
    return;
  }
  if (lazy && !(error = leave_lazy())) return;
  error = direct ? in_place.add(piece) : spool.append(piece);
  size += piece.size();
}

// Where the new bytes first differ from the old: written from there straight into a file
// written in place, else kept from there, those before copied from the file.
FsResult<void> PieceWrite::State::leave_lazy() {
  lazy = false;
  if (direct_ok) {
    auto started = in_place.start(t, size);
    if (!started) return std::unexpected(started.error());
    if ((direct = *started)) return {};
  }
  return keep_from_old();
}

// The bytes so far, the same as the old file's, copied from it. Another program may have
// changed it only where the lease was broken and its break time passed: then those bytes
// are lost, and the write stops as one that another program keeps changing.
FsResult<void> PieceWrite::State::keep_from_old() {
  if (auto kept = spool.append_from(t.fd.get(), size); !kept) return kept;
  struct stat now;
  if (sys().fstat(t.fd.get(), &now) != 0) return os_error();
  if (!same_content(now, leased_st) || now.st_ctim.tv_sec != leased_st.st_ctim.tv_sec ||
      now.st_ctim.tv_nsec != leased_st.st_ctim.tv_nsec) {
    return std::unexpected(FsError::changed().with_path(t.path));
  }
  return {};
}

FsResult<void> PieceWrite::State::end() {
  if (!error || stream) return error;
  auto same = old.same_as_old(size);
  if (!same) return std::unexpected(same.error());
  if (*same) return {};
  if (lazy) {
    if (auto left = leave_lazy(); !left) return left;  // the start of the old content
  }
  if (direct) return in_place.finish();
  // The error a direct write would meet.
  if (exists && !t.writable) return std::unexpected(FsError::os(EACCES));
  const Bytes content = spool.bytes();
  auto outcome = write_locked(t, content, exists);
  if (!outcome) return std::unexpected(outcome.error());
  if (*outcome == Outcome::Done) return {};
  return write_from(t, content, 2);
}

PieceWrite::PieceWrite(const std::string& path) : state_(new (std::nothrow) State) {
  if (state_) state_->begin(path);
}

PieceWrite::~PieceWrite() = default;

void PieceWrite::add(std::string_view piece) {
  if (state_ && state_->error && !piece.empty()) state_->add(piece);
}

FsResult<void> PieceWrite::finish() {
  if (!state_) return std::unexpected(FsError::os(ENOMEM));
  auto ended = state_->end();
  state_.reset();  // the lock, the lease and the spool go with it
  return ended;
}

}  // namespace common
