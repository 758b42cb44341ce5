// A write whose content comes in pieces, each taken as it comes.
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

  void begin(const std::string& path);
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
}

FsResult<void> PieceWrite::State::end() {
  if (!error || stream) return error;
  auto same = old.same_as_old(spool.size());
  if (!same) return std::unexpected(same.error());
  if (*same) return {};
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
  if (!state_ || !state_->error || piece.empty()) return;
  State& s = *state_;
  if (s.stream) {
    s.error = write_all(s.t.fd.get(), piece);
    return;
  }
  s.old.feed(piece);
  s.error = s.spool.append(piece);
}

FsResult<void> PieceWrite::finish() {
  if (!state_) return std::unexpected(FsError::os(ENOMEM));
  auto ended = state_->end();
  state_.reset();  // the lock, the lease and the spool go with it
  return ended;
}

}  // namespace common
