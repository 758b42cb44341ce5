#include "report_run.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include "common/fs.hpp"
#include "notesweep.hpp"
#include "report_formats.hpp"
#include "task_pool.hpp"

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

// What a run holds, left to the process's exit where the options say so.
struct Held {
  std::optional<TaskPool> pool;
  TodoResolver resolver;
  ReportModel model;
  std::string text;
};

[[maybe_unused]] Held* left_to_exit = nullptr;

}  // namespace

common::FsResult<bool> run(const RunOptions& options, common::Sink out, common::Sink err) {
  const bool to_stdout = options.output == kStandardOutput;
  // Standard output then carries the document alone.
  const common::Sink progress = to_stdout ? err : out;

  auto held = std::make_unique<Held>();
  // One pool for the walk and the report, whose threads start as there is work for them.
  if (const std::size_t threads = scan_threads(options.scan); threads > 1) {
    held->pool.emplace(threads);
  }
  TaskPool* pool = held->pool ? &*held->pool : nullptr;
  const RunParts run_parts = [pool](std::size_t count,
                                    const std::function<void(std::size_t)>& part) {
    pool->run_parts(count, part);
  };
  TodoResolver& resolver = held->resolver;
  if (auto scanned = resolver.scan_todos(options.scan, progress, pool); !scanned) {
    return std::unexpected(scanned.error());
  }
  // Each record judged once, for the report and for --fail-on.
  held->model = pool ? build_model(resolver.todos(), run_parts) : build_model(resolver.todos());
  const ReportModel& model = held->model;
  // Paths below named operands are relative to the working directory.
  const std::string_view root = options.scan.operands.empty() ? kScanRoot : ".";
  std::string root_directory;
  if (options.format == ReportFormat::Sarif) {
    root_directory = absolute_directory(std::string(root).c_str());
  }
  const RenderContext context{root, root_directory, options.version};
  held->text = pool ? render_in_parts(options.format, model, context, run_parts)
                    : row_of(options.format).render(model, context);
  const std::string& text = held->text;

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
  const bool reached = options.fail_on && reaches(model, *options.fail_on);
  // Kept where the exit finds it, so that a leak checker sees it still in use.
  if (options.leave_to_exit) left_to_exit = held.release();
  return reached;
}

}  // namespace notesweep
