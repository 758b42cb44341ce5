#pragma once

// The --baseline report, read beside the scan where the run has threads, and the gate that
// keeps the run's output back until the report is known to be one.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "baseline/baseline.hpp"
#include "common/cli.hpp"
#include "common/sink.hpp"

namespace notesweep {

class PendingBaseline {
 public:
  // Starts reading `path` ("-": standard input) for a scan from `root`: on a thread of its
  // own where `beside` is true, else now, before anything is scanned. An empty path is no
  // baseline. With the run's `scope`, a baseline of another work tree is no report either,
  // and its markers outside the run are dropped.
  // `identify` completes the scope where the read runs (it may look the work tree's commits
  // up), before the baseline is related to it.
  using Identify = std::function<void(ReportScope&)>;
  PendingBaseline(std::string path, std::string root, bool beside,
                  std::optional<ReportScope> scope = std::nullopt, Identify identify = {});
  // The same for a baseline that `produce` makes, named `name` where it fails.
  using Producer = std::function<std::optional<Baseline>(std::string& reason)>;
  PendingBaseline(std::string name, Producer produce, std::string root, bool beside,
                  ReportScope scope, Identify identify = {});
  PendingBaseline(const PendingBaseline&) = delete;
  PendingBaseline& operator=(const PendingBaseline&) = delete;
  ~PendingBaseline();

  struct Sinks {
    common::Sink progress;
    common::Sink warn;
  };
  // Sinks that keep what they are given until the report is known good, then pass it on in
  // order, and drop it where the report is bad: a bad one is the run's only output. Sinks
  // are plain functions, so one PendingBaseline holds at a time.
  Sinks hold(Sinks sinks);

  // Waits for the read and ends the holding. False where the file is no report; stop() then
  // says so. What the reading thread threw (std::bad_alloc) is thrown here.
  bool wait();
  // After wait(): the report, once; none where no path was given.
  std::optional<Baseline> take() { return std::exchange(baseline_, std::nullopt); }
  // The stop that names the file, status 1, where it is known to be no report.
  std::optional<common::cli::Stop> stop();
  // After wait(): what the run is told of the baseline's scope, a line; empty for nothing.
  const std::string& warning() const { return warning_; }
  // After wait(): the run's scope it was given, completed.
  const std::optional<ReportScope>& scope() const { return scope_; }

 private:
  enum class State : std::uint8_t { Reading, Good, Bad };

  void read(const std::string& path);
  void publish(const std::string& path, std::optional<Baseline> baseline,
               const std::string& reason);
  // With the lock held: where `text` goes now that the state is known.
  void pass(common::Sink sink, std::string_view text);
  template <int Slot>
  static void held(std::string_view text);

  void start(const std::string& path, bool beside);
  // The baseline, or why it is none.
  std::optional<Baseline> parse(const std::string& path, std::string& reason);
  std::optional<Baseline> parse_file(const std::string& path, std::string& reason);

  const std::string root_;
  std::optional<ReportScope> scope_;
  const Identify identify_;
  const Producer produce_;
  std::string warning_;
  std::mutex mutex_;
  State state_ = State::Reading;
  std::optional<Baseline> baseline_;
  std::optional<common::cli::Stop> stop_;
  Sinks sinks_{};
  std::vector<std::pair<common::Sink, std::string>> kept_;
  std::exception_ptr failure_;    // set by the reading thread before it ends
  std::condition_variable read_;  // the state is known, or the read failed
  std::jthread reader_;
};

}  // namespace notesweep
