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

// Against a baseline only what is new fails a run.
bool fails(const ReportModel& model, const RunOptions& options) {
  if (!options.fail_on && !options.require_reference) return false;
  return std::ranges::any_of(model.items, [&](const JudgedTodo& item) {
    if (item.baseline == BaselineState::Unchanged) return false;
    return (options.fail_on && item.priority <= *options.fail_on) ||
           (options.require_reference && item.todo->reference.empty());
  });
}

// The scan root as an absolute path, for the SARIF base URI; empty where it cannot be had.
std::string absolute_directory(const char* root) {
  std::unique_ptr<char, decltype(&std::free)> path(::realpath(root, nullptr), &std::free);
  return path ? std::string(path.get()) : std::string();
}

}  // namespace

std::expected<std::optional<Baseline>, common::cli::Stop> load_baseline(const RunOptions& options) {
  if (options.baseline.empty()) return std::nullopt;
  std::string text;
  std::string reason;
  std::optional<Baseline> baseline;
  if (auto read = common::read_file(options.baseline, text); !read) {
    reason = read.error().message();
  } else {
    baseline = parse_baseline(std::move(text), reason);
  }
  if (baseline) return baseline;
  std::string message = "notesweep: ";
  append_path_text(message, options.baseline);
  message.append(": ").append(reason).append("\n");
  return std::unexpected(common::cli::Stop{std::move(message), true, 1});
}

common::FsResult<bool> run(const RunOptions& options, common::Sink out, common::Sink err,
                           std::optional<Baseline> baseline) {
  const bool to_stdout = options.output == kStandardOutput;
  // Standard output then carries the document alone.
  const common::Sink progress = to_stdout ? err : out;

  TodoResolver resolver;
  if (auto scanned = resolver.scan_todos(options.scan, progress); !scanned) {
    return std::unexpected(scanned.error());
  }
  // Each record judged once, for the report and for --fail-on.
  ReportModel model = build_model(resolver.todos());
  // Paths below named operands are relative to the working directory.
  const std::string_view root = options.scan.operands.empty() ? kScanRoot : ".";
  std::string root_directory;
  if (options.format == ReportFormat::Sarif) {
    root_directory = absolute_directory(std::string(root).c_str());
  }
  const RenderContext context{root, root_directory, options.version, options.scan.marker_words,
                              options.require_reference};
  if (baseline) compare_with_baseline(model, std::move(*baseline), context);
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
  return fails(model, options);
}

}  // namespace notesweep
