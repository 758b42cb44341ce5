#pragma once

#include <string_view>

#include "common/fs_error.hpp"

namespace common {

// Writes a text to standard output at once; every message ends in a line feed, so
// output is flushed line by line and keeps its order with standard error. A failed write
// is a fatal stop: "failed printing to stdout: <debug rendering>", status 101.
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
  explicit constexpr ExitOnError(std::string_view banner = "Error", int exit_code = 1)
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

// "The old content is kept in <path>" and a line feed where a failed write left a backup;
// empty otherwise.
std::string backup_line(const FsError& error);

}  // namespace common
