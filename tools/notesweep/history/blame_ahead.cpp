/*
 * Runs the blame walk in a forked child and carries question and answer over a socket pair. The
 * child reads commits from HEAD back into a log until the socket has something for it, then takes
 * the whole request, calls blame_lines with that log and writes the result back. The calling side
 * sends, shuts its writing half, reads to the end of the stream and reaps the child. Writing and
 * parsing functions must keep the same fields in the same order and types, since the bytes carry
 * no tags.
 */
#include "history/blame_ahead.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "history/commit_log.hpp"
#include "history/raw_objects.hpp"
#include "history/repository_state.hpp"

namespace notesweep::history {

namespace {

// How many commits are read between two looks for the request or the walks' answers.
constexpr unsigned kReadsBetweenLooks = 32;
// The commits the log has room for; its pages are only taken as it fills.
constexpr std::size_t kLogCapacity = std::size_t{1} << 19;

// What goes through the socket: numbers in this machine's order (both ends are this
// program), texts after their size.
class Writer {
 public:
  // The argument's type alone sets how many bytes go out, so the reading side must name the same
  // type: a std::uint32_t takes four bytes.
  template <class T>
  void number(T value) {
    text_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void text(std::string_view value) {
    number(static_cast<std::uint32_t>(value.size()));
    text_.append(value);
  }
  void id(const ObjectId& value) {
    text_.append(reinterpret_cast<const char*>(value.bytes.data()), value.bytes.size());
  }
  const std::string& bytes() const { return text_; }

 private:
  std::string text_;
};

// Reads what a Writer wrote; false from the first read past the end on.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  template <class T>
  bool number(T& value) {
    if (!take(sizeof value)) return false;
    std::memcpy(&value, taken_.data(), sizeof value);
    return true;
  }
  bool text(std::string& value) {
    std::uint32_t size = 0;
    if (!number(size) || !take(size)) return false;
    value.assign(taken_);
    return true;
  }
  bool id(ObjectId& value) {
    if (!take(value.bytes.size())) return false;
    std::memcpy(value.bytes.data(), taken_.data(), value.bytes.size());
    return true;
  }
  // A count of items each at least `least` bytes long, which the rest can hold.
  bool count(std::uint32_t& value, std::size_t least) {
    // Checked before a caller resizes by it, which keeps a damaged count from asking for a huge
    // allocation. With 40 bytes left and items of at least 20, 2 passes and 3 fails. A count
    // refused for its bound does not clear `ok_`, so callers must stop at once.
    return number(value) && value <= rest_.size() / least;
  }
  // Bytes left over count as failure too: they mean the two ends disagree on the layout.
  bool done() const { return ok_ && rest_.empty(); }

 private:
  bool take(std::size_t size) {
    // Once false, `ok_` stays false and later reads leave their targets alone; the parsers can
    // thus read many fields unchecked and ask done() at the end.
    if (!ok_ || size > rest_.size()) return ok_ = false;
    taken_ = rest_.substr(0, size);
    rest_.remove_prefix(size);
    return true;
  }
  std::string_view rest_;
  std::string_view taken_;
  bool ok_ = true;
};

// One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
// into an error return where SIGPIPE could end the process.
bool send_all(int socket, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::send(socket, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// The message has no length in front: it ends when the other side closes or shuts down its writing
// half, and until then this blocks.
bool receive_all(int socket, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string request_bytes(const std::vector<BlameRequest>& requests, const BlameOptions& options) {
  Writer out;
  out.number(static_cast<std::uint32_t>(requests.size()));
  for (const BlameRequest& request : requests) {
    out.text(request.path);
    out.number(static_cast<std::uint32_t>(request.lines.size()));
    for (std::uint32_t line : request.lines) out.number(line);
  }
  out.number(static_cast<std::uint32_t>(options.ignore.size()));
  for (const ObjectId& id : options.ignore) out.id(id);
  out.number(options.threads);
  out.number(options.now);
  out.number(options.now_offset_minutes);
  return out.bytes();
}

bool parse_request(std::string_view bytes, std::vector<BlameRequest>& requests,
                   BlameOptions& options) {
  Reader in(bytes);
  std::uint32_t count = 0;
  // An empty request takes 8 bytes: the size of its path and the count of its lines, 4 each.
  if (!in.count(count, 8)) return false;
  requests.resize(count);
  for (BlameRequest& request : requests) {
    std::uint32_t lines = 0;
    if (!in.text(request.path) || !in.count(lines, 4)) return false;
    request.lines.resize(lines);
    for (std::uint32_t& line : request.lines) in.number(line);
  }
  if (!in.count(count, 20)) return false;
  options.ignore.resize(count);
  for (ObjectId& id : options.ignore) in.id(id);
  in.number(options.threads);
  in.number(options.now);
  in.number(options.now_offset_minutes);
  return in.done();
}

std::string result_bytes(const GitResult<BlameResult>& result) {
  Writer out;
  out.number(static_cast<std::uint8_t>(result.has_value()));
  if (!result) {
    out.number(static_cast<std::uint8_t>(result.error().kind));
    out.number(result.error().library_class);
    out.text(result.error().message);
    out.text(result.error().subject);
    return out.bytes();
  }
  out.number(static_cast<std::uint32_t>(result->commits.size()));
  for (const BlameCommit& commit : result->commits) {
    out.id(commit.id);
    out.text(commit.author.name);
    out.text(commit.author.email);
    out.number(commit.author.time);
    out.number(commit.author.offset_minutes);
    out.text(commit.summary);
    out.number(static_cast<std::uint8_t>(commit.boundary));
  }
  out.number(static_cast<std::uint32_t>(result->lines.size()));
  for (const std::vector<std::uint32_t>& lines : result->lines) {
    out.number(static_cast<std::uint32_t>(lines.size()));
    for (std::uint32_t index : lines) out.number(index);
  }
  out.number(result->shallow_depth);
  return out.bytes();
}

// Failure has two levels: the empty optional means the bytes are no full answer, while an error
// inside it is the one blame_lines returned in the child.
std::optional<GitResult<BlameResult>> parse_result(std::string_view bytes) {
  Reader in(bytes);
  std::uint8_t ok = 0;
  if (!in.number(ok)) return std::nullopt;
  if (ok == 0) {
    GitError error;
    std::uint8_t kind = 0;
    in.number(kind);
    in.number(error.library_class);
    in.text(error.message);
    in.text(error.subject);
    if (!in.done() || kind > static_cast<std::uint8_t>(GitError::Kind::Other)) return std::nullopt;
    error.kind = static_cast<GitError::Kind>(kind);
    return GitResult<BlameResult>(std::unexpected(std::move(error)));
  }
  BlameResult result;
  std::uint32_t count = 0;
  if (!in.count(count, 20)) return std::nullopt;
  result.commits.resize(count);
  for (BlameCommit& commit : result.commits) {
    std::uint8_t boundary = 0;
    in.id(commit.id);
    in.text(commit.author.name);
    in.text(commit.author.email);
    in.number(commit.author.time);
    in.number(commit.author.offset_minutes);
    in.text(commit.summary);
    in.number(boundary);
    commit.boundary = boundary != 0;
  }
  if (!in.count(count, 4)) return std::nullopt;
  result.lines.resize(count);
  for (std::vector<std::uint32_t>& lines : result.lines) {
    std::uint32_t size = 0;
    if (!in.count(size, 4)) return std::nullopt;
    lines.resize(size);
    for (std::uint32_t& index : lines) {
      // Callers may index `commits` with these unchecked: with 3 commits, 2 is accepted and 3
      // refuses the whole answer. An index that could not be read is left to done().
      if (in.number(index) && index >= result.commits.size()) return std::nullopt;
    }
  }
  in.number(result.shallow_depth);
  if (!in.done()) return std::nullopt;
  return GitResult<BlameResult>(std::move(result));
}

// The timeout of 0 makes this a mere look. A hang-up or an error from poll counts as readable as
// well, so serve stops reading ahead and meets the cause in receive_all.
bool readable(int socket) {
  pollfd ready{socket, POLLIN, 0};
  return ::poll(&ready, 1, 0) != 0;
}

// The commits reachable from HEAD read newest first into the log, a few at a time; done
// at the history's end, a full log, or an object that cannot be read (the walk then says
// why).
class ReadAhead {
 public:
  ReadAhead(const Repository& repo, CommitLog& log) : log_(log) {
    auto raw = RawObjects::open(repo);
    auto head = repo.resolve("HEAD");
    if (!raw || !head) return;
    raw_ = std::move(*raw);
    if (!read(*head)) queue_ = {};
  }

  // False once there is no more to read.
  bool step() {
    for (unsigned reads = 0; reads < kReadsBetweenLooks && !queue_.empty(); ++reads) {
      const ObjectId id = queue_.top().second;
      queue_.pop();
      // read() adds to `parents_` during this loop; a rehash of an unordered_map leaves references
      // to its elements valid, so the list being walked stays put.
      for (const ObjectId& parent : parents_.at(id)) {
        if (!read(parent)) {
          queue_ = {};
          break;
        }
      }
    }
    return !queue_.empty();
  }

 private:
  bool read(const ObjectId& id) {
    if (parents_.contains(id)) return true;
    auto links = raw_->links(id);
    // The log must get the commit before its parents are moved out of `links` below. `parents_`
    // doubles as the set of commits seen, so one reached from two children is logged once.
    if (!links || !log_.append(id, *links)) return false;
    queue_.push({links->time, id});
    parents_.emplace(id, std::move(links->parents));
    return true;
  }

  CommitLog& log_;
  std::unique_ptr<RawObjects> raw_;
  std::priority_queue<std::pair<std::int64_t, ObjectId>> queue_;
  std::unordered_map<ObjectId, std::vector<ObjectId>, ObjectIdHash> parents_;
};

// The walk for the request, reading ahead before it comes and while the walks run; on a
// handle of its own, as the library's handles are not shared across a fork.
bool serve(const Repository& parent, int socket) {
  auto repo = parent.reopen();
  if (!repo) return false;
  // The walk keeps what it needs: the library's cache would only hold memory.
  const ObjectCacheLimit cache(0);
  const std::unique_ptr<CommitLog> log = CommitLog::create(kLogCapacity);
  std::optional<ReadAhead> ahead;
  if (log) ahead.emplace(*repo, *log);
  // The look comes before the step, so a request already waiting is not held up by another batch.
  // If the history runs out first, receive_all below waits for the request.
  while (ahead && !readable(socket) && ahead->step()) {
  }
  std::string request;
  std::vector<BlameRequest> requests;
  BlameOptions options;
  if (!receive_all(socket, request) || !parse_request(request, requests, options)) return false;
  options.processes = true;
  options.read_ahead = log.get();
  if (ahead) options.while_walking = [&] { return ahead->step(); };
  return send_all(socket, result_bytes(blame_lines(*repo, requests, options)));
}

}  // namespace

std::unique_ptr<BlameAhead> BlameAhead::start(const Repository& repo) {
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return nullptr;
  const pid_t pid = ::fork();
  // The child leaves by _exit, which skips exit handlers and does not flush stdio buffers copied
  // from the parent.
  if (pid == 0) {
    ::close(sockets[0]);
    bool served = false;
    try {
      served = serve(repo, sockets[1]);
    } catch (...) {
      // Never back into the caller's code: the caller learns of it by the missing answer.
    }
    ::_exit(served ? 0 : 1);
  }
  ::close(sockets[1]);
  // The parent has closed the child's end just above: while it held a copy, receive_all would not
  // see the stream end when the child exits.
  if (pid < 0) {
    ::close(sockets[0]);
    return nullptr;
  }
  return std::unique_ptr<BlameAhead>(new BlameAhead(pid, sockets[0]));
}

// Closing comes before waiting: a child not yet asked ends up in receive_all until the stream
// ends, so waiting for it first would hang. Resetting both fields makes a second call, from the
// destructor after blame(), do nothing.
void BlameAhead::finish() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  if (pid_ > 0) {
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

BlameAhead::~BlameAhead() { finish(); }

std::optional<GitResult<BlameResult>> BlameAhead::blame(const std::vector<BlameRequest>& requests,
                                                        const BlameOptions& options) {
  if (socket_ < 0) return std::nullopt;
  std::string answer;
  const bool asked = send_all(socket_, request_bytes(requests, options)) &&
                     ::shutdown(socket_, SHUT_WR) == 0 && receive_all(socket_, answer);
  // Runs after a failed exchange too, so the child is reaped and a second blame() stops at the
  // check on `socket_`.
  finish();
  if (!asked) return std::nullopt;
  return parse_result(answer);
}

}  // namespace notesweep::history
