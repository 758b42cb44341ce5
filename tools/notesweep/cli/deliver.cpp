#include "cli/deliver.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "common/fs.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kSavedTo = "TODO解决报告已保存到 ";
constexpr std::string_view kWrittenToStandardOutput = "TODO解决报告已写到标准输出\n";
// Bytes handed on and not yet written, past which a piece waits to be taken: the write holds
// back the making of the rest where it cannot keep up.
constexpr std::size_t kQueuedBytes = std::size_t{8} << 20;

using Write = std::function<void(std::string_view)>;

// Writes the pieces handed to it, in the order given, on a thread of its own, which shares
// this thread's descriptors: each of the pool's threads has a table of its own, without the
// output's. Where no thread can be had, or none is needed, the pieces are written here.
class Writer {
 public:
  Writer(Write write, bool on_threads) : write_(std::move(write)), on_threads_(on_threads) {
    if (!on_threads) return;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // Held until the end and written then, on this thread.
    }
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Where the making stopped on an exception: nothing more is written.
  ~Writer() { end(); }

  // Once every piece is handed on: each written. What the writing thread threw is thrown
  // again here, on the thread that made the pieces.
  void finish() {
    end();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    for (; !waiting_.empty(); waiting_.pop_front()) write_(waiting_.front().bytes());
  }

  Taker taker() {
    return {[this](std::string piece) {
              take({std::move(piece), {}});
            },
            [this](std::string_view piece) {
              take({{}, piece});
            }};
  }

 private:
  // A piece made for the write, or a view of bytes that outlive it.
  struct Piece {
    std::string made;
    std::string_view held;
    std::string_view bytes() const { return held.data() != nullptr ? held : made; }
  };

  void take(Piece piece) {
    std::unique_lock lock(mutex_);
    if (failure_) return;
    if (!thread_.joinable()) {
      // Pieces from other threads keep their order only if every one waits for the end.
      if (on_threads_) {
        waiting_.push_back(std::move(piece));
      } else {
        lock.unlock();
        write_(piece.bytes());
      }
      return;
    }
    if (queued_ >= kQueuedBytes) {
      ++held_back_;
      room_.wait(lock, [&] { return queued_ < kQueuedBytes; });
      --held_back_;
      if (failure_) return;
    }
    queued_ += piece.made.size();
    waiting_.push_back(std::move(piece));
    // A wake-up only where the writer may sleep: it takes every waiting piece before it does.
    if (waiting_.size() == 1) ready_.notify_one();
  }

  void end() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
      ready_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

  void run() {
    try {
      write_waiting();
    } catch (...) {
      // Carried to the making thread; the pieces still to come are let go.
      const std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      waiting_.clear();
      queued_ = 0;
      room_.notify_all();
    }
  }

  void write_waiting() {
    std::unique_lock lock(mutex_);
    while (true) {
      ready_.wait(lock, [&] { return !waiting_.empty() || done_; });
      if (waiting_.empty()) return;
      Piece piece = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      write_(piece.bytes());
      const std::size_t size = piece.made.size();
      piece = Piece();
      lock.lock();
      queued_ -= size;
      if (held_back_ > 0) room_.notify_all();
    }
  }

  const Write write_;
  const bool on_threads_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a piece waits, or none will come
  std::condition_variable room_;   // a piece was written
  std::deque<Piece> waiting_;
  std::size_t queued_ = 0;
  std::size_t held_back_ = 0;  // threads waiting for room
  bool done_ = false;
  std::exception_ptr failure_;  // what the writing thread threw
  std::thread thread_;          // last: started once the rest is made
};

}  // namespace

common::FsResult<void> deliver(const RunOptions& options, const RenderDocument& render,
                               bool on_threads, common::Sink out, common::Sink progress) {
  const auto write_through = [&](Write write) {
    Writer writer(std::move(write), on_threads);
    render(writer.taker());
    writer.finish();
  };
  if (options.output == kStandardOutput) {
    // The main's sink stops the tool where standard output refuses the document.
    write_through([out](std::string_view piece) { out(piece); });
    progress(kWrittenToStandardOutput);
    return {};
  }
  // Compared with the old bytes and kept as they come, the pieces are never joined in memory.
  common::PieceWrite write(options.output);
  write_through([&write](std::string_view piece) { write.add(piece); });
  auto written = write.finish();
  if (!written) return std::unexpected(written.error());
  progress(std::string(kSavedTo) + options.output + "\n");
  return {};
}

}  // namespace notesweep
