#pragma once

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/cli.hpp"
#include "common/fs_error.hpp"

namespace common {

// For a tool's main only, as the sink it hands the engine: writes a text to standard output
// at once; every message ends in a line feed, so output is flushed line by line and keeps
// its order with standard error. A failed write is a fatal stop: "failed printing to stdout:
// <debug rendering>", status 101.
void print(std::string_view text);
// The same for standard error, where a failure has nowhere left to be reported.
void print_error(std::string_view text);

// Makes a write to a closed pipe or past the file-size limit an error the tool reports
// instead of a signal that ends it.
void ignore_write_signals();

// For a tool's main only: turns an error into its message on standard error and an exit
// status. The message is "<banner>: <debug rendering>", followed, where a
// failed write in place kept the old content in a backup file, by a line naming it.
class ExitOnError {
 public:
  static constexpr std::string_view kBanner = "Error";
  static constexpr int kStatus = 1;

  explicit constexpr ExitOnError(std::string_view banner = kBanner, int exit_code = kStatus)
      : banner_(banner), exit_code_(exit_code) {}

  [[noreturn]] void operator()(const FsError& error) const;
  void operator()(const FsResult<void>& result) const {
    if (!result) (*this)(result.error());
  }
  template <class T>
  T operator()(FsResult<T> result) const {
    if (!result) (*this)(result.error());
    return *std::move(result);
  }

 private:
  std::string_view banner_;
  int exit_code_;
};

// The lines after an error's rendering: "The old content is kept in <path>" where a failed
// write left a backup; for a backup that an interrupted run left, the command that puts it
// back and the files that run wrote before it; empty otherwise.
std::string backup_line(const FsError& error);

// "Error: " and the rendering of ENOMEM, with its line feed; fixed, since it is printed where
// nothing more can be allocated.
std::string_view out_of_memory_line();

// What every tool does first. Descriptors 0, 1 and 2 are made open (on /dev/null where one is
// closed), so that no file the tool opens can become one of them; the write signals are
// ignored; and a failed allocation becomes std::bad_alloc even where there is no memory left
// to throw it with, or else ends the tool with out_of_memory_line() and status 1.
void start_tool();

// The whole of a tool's main: start_tool(), then the status the body returns. An allocation
// that fails anywhere in it ends the tool with out_of_memory_line() and status 1 instead of an
// abort.
template <class Body>
int tool_main(Body body) {
  start_tool();
  try {
    return body();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
    // A size beyond what a string or vector can hold is memory that cannot be had.
  }
  // Only a caught failure to allocate gets here.
  print_error(out_of_memory_line());
  return ExitOnError::kStatus;
}

// The main of a tool whose only options are cli::kPreviewOptions: the mode from the command
// line, then the status of what `run(mode)` returns, FsResult<bool> (whether a file changed
// or would); `stop` ends a run that failed, but for memory that ran out, which ends every
// tool the same way.
template <class Run>
int preview_main(int argc, char** argv, const cli::Tool& tool, Run run,
                 ExitOnError stop = ExitOnError()) {
  return tool_main([&] {
    const auto mode = cli::preview_mode(tool, argc, argv);
    if (!mode) return cli::finish(mode.error());
    auto result = run(*mode);
    if (!result && result.error().is_os() && result.error().code() == ENOMEM) {
      ExitOnError()(result.error());
    }
    return cli::run_status(*mode, stop(std::move(result)));
  });
}

}  // namespace common
