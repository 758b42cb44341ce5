#include "report_run.hpp"

#include <algorithm>
#include <span>

#include "common/entry.hpp"
#include "common/fs.hpp"
#include "notesweep.hpp"
#include "report_formats.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kStandardOutput = "-";
constexpr std::string_view kSavedTo = "TODO解决报告已保存到 ";
constexpr std::string_view kWrittenToStandardOutput = "TODO解决报告已写到标准输出\n";

bool reaches(const ReportModel& model, std::size_t fail_on) {
  std::span<const std::string_view> failing(kPriorities, fail_on + 1);
  return std::ranges::any_of(model.by_priority, [&](const KeyCount& row) {
    return std::ranges::find(failing, row.key) != failing.end();
  });
}

}  // namespace

common::FsResult<bool> run(const RunOptions& options) {
  const bool to_stdout = options.output == kStandardOutput;
  // Standard output then carries the document alone.
  auto progress = to_stdout ? common::print_error : common::print;

  TodoResolver resolver;
  if (auto scanned = resolver.scan_todos(options.scan, progress); !scanned) {
    return std::unexpected(scanned.error());
  }
  std::optional<ReportModel> model;
  if (options.format != ReportFormat::Markdown || options.fail_on) {
    model = build_model(resolver.todos());
  }
  std::string text;
  switch (options.format) {
    case ReportFormat::Markdown:
      text = resolver.generate_report();
      break;
    case ReportFormat::Json:
      text = render_json(*model);
      break;
    case ReportFormat::Sarif:
      // Paths below named operands are relative to the working directory.
      text = render_sarif(*model, options.scan.operands.empty() ? kScanRoot : ".", options.version);
      break;
  }

  if (to_stdout) {
    // A standard output that refuses the document is a fatal stop, as in every tool.
    common::print(text);
    progress(kWrittenToStandardOutput);
  } else {
    if (auto written = common::write_file(options.output, text); !written) {
      return std::unexpected(written.error());
    }
    progress(std::string(kSavedTo) + options.output + "\n");
  }
  return options.fail_on && reaches(*model, *options.fail_on);
}

}  // namespace notesweep
