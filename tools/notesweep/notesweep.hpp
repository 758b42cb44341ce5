#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/entry.hpp"
#include "common/fs_error.hpp"
#include "marker_scan.hpp"
#include "todo_classifier.hpp"
#include "todo_scanner.hpp"

namespace notesweep {

using common::FsResult;

class TodoScanner {
 public:
  // Every marker of the tree below `dir`, in walk order. Only a failure to list `dir`
  // itself is an error; unreadable parts below it are passed over.
  [[nodiscard]] FsResult<std::vector<TodoInfo>> scan_directory(const std::string& dir) const;
  // Every marker of one file, in line order.
  [[nodiscard]] FsResult<std::vector<TodoInfo>> scan_file(const std::string& path) const;
};

class TodoResolver {
 public:
  // Starts with no records.
  TodoResolver() = default;

  // Progress goes to `progress`: standard error where the report itself goes to standard
  // output.
  [[nodiscard]] FsResult<void> scan_todos(const std::string& root,
                                          void (*progress)(std::string_view) = common::print);
  // The same over what `options` names, on as many threads as it asks for.
  [[nodiscard]] FsResult<void> scan_todos(const ScanOptions& options,
                                          void (*progress)(std::string_view) = common::print);
  // The same on the threads of `pool`, of scan_threads(options) threads.
  [[nodiscard]] FsResult<void> scan_todos(const ScanOptions& options,
                                          void (*progress)(std::string_view), TaskPool* pool);
  // The Markdown report of the records, rendered from their one report model.
  std::string generate_report() const;
  [[nodiscard]] FsResult<void> save_report(const std::string& path) const;

  const std::vector<TodoInfo>& todos() const { return todos_; }
  void set_todos(std::vector<TodoInfo> todos) { todos_ = std::move(todos); }

 private:
  std::vector<TodoInfo> todos_;
};

inline constexpr const char* kScanRoot = "..";
inline constexpr const char* kReportPath = "TODO_RESOLUTION_REPORT.md";

}  // namespace notesweep
