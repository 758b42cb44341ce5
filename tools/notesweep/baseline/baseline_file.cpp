/*
 * Loads the earlier report from a file, standard input or a producer function, and holds the run's
 * output back until it is known whether that report can be used. start() runs read() on a thread
 * of its own or directly; read() has parse() obtain the baseline and relate its scope, adds
 * fingerprints, and ends in publish(), which settles the state. State, result and held texts are
 * shared under mutex_, and read_ wakes wait(). The run prints through the sinks hold() returns,
 * and calls wait() before take().
 */
#include "baseline/baseline_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <future>
#include <new>
#include <system_error>

#include "baseline/compare.hpp"
#include "baseline/scope_check.hpp"
#include "common/fs.hpp"
#include "common/system_calls.hpp"
#include "report/formats.hpp"
#include "scan/file_markers.hpp"

namespace notesweep {

namespace {

// A report read a window at a time.
class FileSource : public BaselineSource {
 public:
  // Only borrows the descriptor: parse_file keeps its owner in scope until the parsing is over.
  explicit FileSource(int fd) : fd_(fd) {}
  std::optional<std::size_t> read(char* buffer, std::size_t room, std::string& reason) override {
    for (;;) {
      const ssize_t n = common::system_calls().read(fd_, buffer, room);
      if (n >= 0) return static_cast<std::size_t>(n);
      // A signal that came before any byte was read is no failure: the same read is tried again.
      if (errno == EINTR) continue;
      reason = common::FsError::os(errno).message();
      return std::nullopt;
    }
  }

 private:
  int fd_;
};

constexpr std::string_view kStandardInput = "-";

constexpr std::string_view kChangedWhileRead = "changed while it was read";

// The one whose sinks the run prints through.
std::atomic<PendingBaseline*> holding{nullptr};

}  // namespace

PendingBaseline::PendingBaseline(std::string path, std::string root, bool beside,
                                 std::optional<ReportScope> scope, Identify identify)
    : root_(std::move(root)), scope_(std::move(scope)), identify_(std::move(identify)) {
  start(path, beside);
}

// With produce_ set, parse() calls it instead of parse_file, and `name` serves the messages alone.
// It must not be empty, since start() takes an empty one as no baseline.
PendingBaseline::PendingBaseline(std::string name, Producer produce, std::string root, bool beside,
                                 ReportScope scope, Identify identify)
    : root_(std::move(root)),
      scope_(std::move(scope)),
      identify_(std::move(identify)),
      produce_(std::move(produce)) {
  start(name, beside);
}

void PendingBaseline::start(const std::string& path, bool beside) {
  // Good with baseline_ left empty: take() then gives nothing, and hold() returns the sinks
  // unchanged.
  if (path.empty()) {
    state_ = State::Good;
    return;
  }
  if (beside) {
    try {
      reader_ = std::jthread([this, path] {
        // Whatever the read throws is thrown again on the thread that waits, as it would
        // have been there on one thread.
        try {
          read(path);
        } catch (...) {
          std::lock_guard lock(mutex_);
          // state_ stays Reading here, so wait() has to look at failure_ as well.
          failure_ = std::current_exception();
          read_.notify_all();
        }
      });
      return;
    } catch (const std::system_error&) {
      // Where no thread can be had, it is read before the scan, as on one thread.
    } catch (const std::bad_alloc&) {
    }
  }
  read(path);
}

PendingBaseline::~PendingBaseline() {
  // Joined before anything is torn down: the thread uses the members, and may still be freeing the
  // scratch data after wait() has returned.
  if (reader_.joinable()) reader_.join();
  PendingBaseline* self = this;
  // Cleared only where it still points to this object, so that another one's holding is left
  // alone.
  holding.compare_exchange_strong(self, nullptr);
}

std::optional<Baseline> PendingBaseline::parse_file(const std::string& path, std::string& reason) {
  common::FsResult<common::Fd> opened = common::Fd();
  const bool standard_input = path == kStandardInput;
  if (!standard_input) opened = common::open_for_reading(AT_FDCWD, path.c_str());
  const int fd = standard_input ? STDIN_FILENO : opened ? opened->get() : -1;
  struct stat status;
  // For standard input `opened` keeps its empty Fd, so this catches a failed open alone, before
  // the -1 in fd reaches fstat.
  if (!opened) {
    reason = opened.error().message();
    return std::nullopt;
  }
  if (::fstat(fd, &status) != 0) {
    reason = common::FsError::os(errno).message();
    return std::nullopt;
  }
  // Tested ahead of the general check, so that a directory gets the system's own message.
  if (S_ISDIR(status.st_mode)) {
    reason = common::FsError::os(EISDIR).message();
    return std::nullopt;
  }
  // A pipe ends when its writer does (it is read waiting for it); a device may never end.
  const bool pipe = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
  if (!S_ISREG(status.st_mode) && !pipe) {
    reason = common::FsError::not_regular_file().message();
    return std::nullopt;
  }
  // Without O_NONBLOCK a read waits for the writer instead of failing with EAGAIN. Standard input
  // is left as it is, since its flags are shared with other holders of the same open file.
  if (pipe && !standard_input) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FileSource source(fd);
  std::optional<Baseline> baseline = parse_baseline(source, reason);
  // A file rewritten while it was read is no report of any one moment: said as such.
  struct stat after;
  // Asked only after a failed parse: a file of 5000 bytes that has 5200 at the second fstat gets
  // this reason in place of the parser's.
  if (!baseline && S_ISREG(status.st_mode) && ::fstat(fd, &after) == 0 &&
      (after.st_size != status.st_size || after.st_mtim.tv_sec != status.st_mtim.tv_sec ||
       after.st_mtim.tv_nsec != status.st_mtim.tv_nsec)) {
    reason = kChangedWhileRead;
  }
  return baseline;
}

std::optional<Baseline> PendingBaseline::parse(const std::string& path, std::string& reason) {
  // The work tree's identity is looked up while the baseline is read or made.
  std::future<void> identity;
  if (identify_ && scope_) {
    try {
      // The task writes to *scope_, which must not be read here until identity.get() returns. If
      // the parse throws, the future's destructor still waits for the task.
      identity = std::async(std::launch::async, [this] { identify_(*scope_); });
    } catch (const std::system_error&) {
      identify_(*scope_);
    }
  }
  std::optional<Baseline> baseline = produce_ ? produce_(reason) : parse_file(path, reason);
  // Also throws here what identify_ threw on its thread.
  if (identity.valid()) identity.get();
  if (!baseline || !scope_) return baseline;
  ScopeVerdict verdict = relate_scopes(baseline->scope, *scope_);
  if (verdict.error) {
    reason = std::move(*verdict.error);
    return std::nullopt;
  }
  if (verdict.warning) {
    warning_ = "notesweep: warning: ";
    append_path_text(warning_, path);
    warning_.append(": ").append(*verdict.warning).append("\n");
  }
  keep_in_scope(*baseline, *scope_);
  return baseline;
}

void PendingBaseline::read(const std::string& path) {
  std::string reason;
  std::optional<Baseline> baseline = parse(path, reason);
  // While the scan runs, a JSON report's records get their fingerprints too.
  if (baseline) {
    // In this order, because sorting dereferences each marker's fingerprint, which a JSON record
    // gets only here.
    fingerprint_records(*baseline, root_);
    sort_fingerprints(*baseline);
  }
  // Freed here once the run has the baseline, while it goes on.
  std::shared_ptr<void> scratch = baseline ? std::move(baseline->scratch) : nullptr;
  publish(path, std::move(baseline), reason);
}

void PendingBaseline::publish(const std::string& path, std::optional<Baseline> baseline,
                              const std::string& reason) {
  std::lock_guard lock(mutex_);
  // Notifying before the change is enough: a waiter cannot test the state until this lock is
  // released.
  read_.notify_all();
  if (baseline) {
    baseline_ = std::move(baseline);
    state_ = State::Good;
    // Passed on under the lock, so that a text another thread prints meanwhile waits in held() and
    // comes after these.
    for (const auto& [sink, text] : kept_) sink(text);
  } else {
    std::string message = "notesweep: ";
    append_path_text(message, path);
    message.append(": ").append(reason).append("\n");
    stop_ = common::cli::Stop{std::move(message), true, 1};
    state_ = State::Bad;
  }
  kept_.clear();
}

void PendingBaseline::pass(common::Sink sink, std::string_view text) {
  switch (state_) {
    case State::Reading:
      // Copied, because the caller's view need not outlive the call.
      kept_.emplace_back(sink, std::string(text));
      break;
    case State::Good:
      sink(text);
      break;
    case State::Bad:
      break;
  }
}

// A plain function carries no object, so `holding` supplies it and Slot picks the sink: 0 for
// progress, 1 for warnings. It may be called only while `holding` points to an object, from hold()
// until wait() or the destructor clears it.
template <int Slot>
void PendingBaseline::held(std::string_view text) {
  PendingBaseline* self = holding.load(std::memory_order_acquire);
  std::lock_guard lock(self->mutex_);
  self->pass(Slot == 0 ? self->sinks_.progress : self->sinks_.warn, text);
}

PendingBaseline::Sinks PendingBaseline::hold(Sinks sinks) {
  {
    std::lock_guard lock(mutex_);
    // Nothing is left to decide, so the run prints directly. A Bad state still gets the held pair,
    // which drops the text.
    if (state_ == State::Good && !reader_.joinable()) return sinks;
    sinks_ = sinks;
  }
  // Stored after sinks_ is set; the release pairs with the acquire in held(), which therefore sees
  // them.
  holding.store(this, std::memory_order_release);
  return {&held<0>, &held<1>};
}

bool PendingBaseline::wait() {
  // Without a thread the constructor has already settled the state.
  if (reader_.joinable()) {
    std::unique_lock lock(mutex_);
    read_.wait(lock, [this] { return state_ != State::Reading || failure_; });
  }
  PendingBaseline* self = this;
  holding.compare_exchange_strong(self, nullptr);
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  return state_ == State::Good;
}

std::optional<common::cli::Stop> PendingBaseline::stop() {
  std::lock_guard lock(mutex_);
  return stop_;
}

}  // namespace notesweep
