#pragma once

// A run of the tool as its command line sets it up.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/fs_error.hpp"
#include "common/sink.hpp"
#include "judgement.hpp"
#include "notesweep.hpp"
#include "report_formats.hpp"
#include "todo_scanner.hpp"

namespace notesweep {

struct RunOptions {
  ReportFormat format = ReportFormat::Markdown;
  // Relative to the working directory; "-" is standard output.
  std::string output = kReportPath;
  // A marker of this priority or a higher one fails the run.
  std::optional<Priority> fail_on;
  // What the SARIF log names as the tool's version.
  std::string_view version;
  // What is scanned and passed over.
  ScanOptions scan;
  // The process exits right after the run: once the report is written, its threads are
  // not joined and its memory is not freed. Only for the tool's own main.
  bool leave_to_exit = false;
};

// Why the report cannot go to `path`, found before anything is scanned: its folder is
// missing or not a folder, the path is a folder, or the file can be neither created nor
// replaced.
[[nodiscard]] common::FsResult<void> check_output(const std::string& path);

// Scans ".." or the operands, writes the report and says whether a marker reached the fail-on
// priority. With the default options this is the run of the tool without arguments, byte for byte.
// Progress and a report on standard output go to `out`, progress to `err` where the report
// takes standard output.
[[nodiscard]] common::FsResult<bool> run(const RunOptions& options, common::Sink out,
                                         common::Sink err);

}  // namespace notesweep
