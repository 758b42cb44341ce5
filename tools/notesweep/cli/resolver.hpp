#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/entry.hpp"
#include "common/fs_error.hpp"
#include "report/classifier.hpp"
#include "scan/marker_sieve.hpp"
#include "walk/operands.hpp"

namespace notesweep {

using common::FsResult;

class TodoResolver {
 public:
  // Starts with no records.
  TodoResolver() = default;

  // Progress goes to `progress`: standard error where the report itself goes to standard
  // output.
  [[nodiscard]] FsResult<void> scan_todos(const ScanOptions& options,
                                          void (*progress)(std::string_view), TaskPool* pool);
  // The Markdown report of the records, rendered from their one report model.
  std::string generate_report() const;

  // In walk order, where the scan left them.
  std::span<const TodoInfo* const> todos() const { return todos_.order; }
  // Where each lies, for a lookup of its place by its address.
  std::span<const RecordSegment> segments() const { return todos_.segments; }
  // Takes the records with their storage.
  void set_todos(Records todos);

 private:
  RecordList todos_;
};

inline constexpr const char* kReportPath = "TODO_RESOLUTION_REPORT.md";

}  // namespace notesweep
