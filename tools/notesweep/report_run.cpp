#include "report_run.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "common/fs.hpp"
#include "notesweep.hpp"
#include "report_formats.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kStandardOutput = "-";
constexpr std::string_view kSavedTo = "TODO解决报告已保存到 ";
constexpr std::string_view kWrittenToStandardOutput = "TODO解决报告已写到标准输出\n";

bool reaches(const ReportModel& model, Priority fail_on) {
  return std::ranges::any_of(kPriorityNames, [&](const PriorityNames& row) {
    return row.priority <= fail_on && model.by_priority[row.priority] != 0;
  });
}

// The scan root as an absolute path, for the SARIF base URI; empty where it cannot be had.
std::string absolute_directory(const char* root) {
  std::unique_ptr<char, decltype(&std::free)> path(::realpath(root, nullptr), &std::free);
  return path ? std::string(path.get()) : std::string();
}

}  // namespace

common::FsResult<bool> run(const RunOptions& options, common::Sink out, common::Sink err) {
  const bool to_stdout = options.output == kStandardOutput;
  // Standard output then carries the document alone.
  const common::Sink progress = to_stdout ? err : out;

  TodoResolver resolver;
  if (auto scanned = resolver.scan_todos(options.scan, progress); !scanned) {
    return std::unexpected(scanned.error());
  }
  // Each record judged once, for the report and for --fail-on.
  const ReportModel model = build_model(resolver.todos());
  // Paths below named operands are relative to the working directory.
  const std::string_view root = options.scan.operands.empty() ? kScanRoot : ".";
  std::string root_directory;
  if (options.format == ReportFormat::Sarif) {
    root_directory = absolute_directory(std::string(root).c_str());
  }
  const RenderContext context{root, root_directory, options.version};
  std::string text = row_of(options.format).render(model, context);

  if (to_stdout) {
    // The main's sink stops the tool where standard output refuses the document.
    out(text);
    progress(kWrittenToStandardOutput);
  } else {
    if (auto written = common::write_file(options.output, text); !written) {
      return std::unexpected(written.error());
    }
    progress(std::string(kSavedTo) + options.output + "\n");
  }
  return options.fail_on && reaches(model, *options.fail_on);
}

}  // namespace notesweep
