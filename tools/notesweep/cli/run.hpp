#pragma once

// A run of the tool as its command line sets it up.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "baseline/baseline_file.hpp"
#include "cli/resolver.hpp"
#include "common/fs_error.hpp"
#include "common/sink.hpp"
#include "report/formats.hpp"
#include "scan/judgement.hpp"
#include "walk/operands.hpp"

namespace notesweep {

// The --output path that is standard output.
inline constexpr std::string_view kStandardOutput = "-";

struct RunOptions {
  ReportFormat format = ReportFormat::Markdown;
  // Relative to the working directory; kStandardOutput is standard output.
  std::string output = kReportPath;
  // A marker of this priority or a higher one fails the run.
  std::optional<Priority> fail_on;
  // What the SARIF log names as the tool's version.
  std::string_view version;
  // What is scanned and passed over.
  ScanOptions scan;
  // An earlier JSON or SARIF report that markers are new or unchanged against; empty for none.
  std::string baseline;
  // Or the git revision whose tree's scan is the baseline.
  std::string baseline_ref;
  // A marker without a reference (a new one, against a baseline) fails the run.
  bool require_reference = false;
  // --format line in a terminal's colours.
  bool color = false;
  // --blame: each marker's last change; --no-ignore-revs passes over no commit.
  bool blame = false;
  bool ignore_revs = true;
  // Only markers whose line is older than this many seconds, or whose author's name or
  // e-mail holds one of these texts (both imply blame).
  std::optional<std::int64_t> older_than;
  std::vector<std::string> authors;
  // The process exits right after the run: once the report is written, its threads are
  // not joined and its memory is not freed. Only for the tool's own main.
  bool leave_to_exit = false;
};

// Why the report cannot go to `path`, found before anything is scanned: its folder is
// missing or not a folder, the path is a folder, or the file can be neither created nor
// replaced.
[[nodiscard]] common::FsResult<void> check_output(const std::string& path);

// The --baseline report of a run of `options`, read beside the scan where that has threads,
// before it where it has one; no report where none is given.
[[nodiscard]] std::unique_ptr<PendingBaseline> start_baseline(const RunOptions& options);

// Scans ".." or the operands, compares with the baseline, writes the report and says whether
// the run fails: a marker (a new one, against a baseline) reached the fail-on priority or,
// with require_reference, has no reference. With the default options this is the run of the tool
// without arguments, byte for byte. Progress and a report on standard output go to `out`, progress
// to `err` where the report takes standard output. With `baseline`, where its file turns
// out to be no report, nothing is printed or written and the result is false: its stop()
// says why.
// With `blame` (--blame), each marker gets its last change; where the history cannot be read,
// nothing is written and the result is false: its stop() says why.
class BlameRun;
[[nodiscard]] common::FsResult<bool> run(const RunOptions& options, common::Sink out,
                                         common::Sink err, PendingBaseline* baseline = nullptr,
                                         BlameRun* blame = nullptr);

}  // namespace notesweep
