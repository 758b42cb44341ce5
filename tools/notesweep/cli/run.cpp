#include "cli/run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "baseline/compare.hpp"
#include "cli/resolver.hpp"
#include "cli/step_summary.hpp"
#include "common/fs.hpp"
#include "ignore/git_rules.hpp"
#include "report/formats.hpp"
#include "report/report_text.hpp"
#include "walk/task_pool.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kSavedTo = "TODO解决报告已保存到 ";
constexpr std::string_view kWrittenToStandardOutput = "TODO解决报告已写到标准输出\n";
// The file a GitHub Actions step's summary page is made from.
constexpr const char* kStepSummary = "GITHUB_STEP_SUMMARY";
// Records whose tree paths one part of a run on threads makes.
constexpr std::size_t kPathPart = 1024;

// Against a baseline only what is new fails a run.
bool fails(const ReportModel& model, const RunOptions& options) {
  if (!options.fail_on && !options.require_reference) return false;
  return std::ranges::any_of(model.items, [&](const JudgedTodo& item) {
    if (item.baseline == BaselineState::Unchanged) return false;
    return (options.fail_on && item.priority <= *options.fail_on) ||
           (options.require_reference && item.todo->reference.empty());
  });
}

std::string working_directory() {
  std::unique_ptr<char, decltype(&std::free)> path(::getcwd(nullptr, 0), &std::free);
  return path ? std::string(path.get()) : std::string();
}

// Each record's path from the top of the work tree the run is in; none outside one. With
// `run_parts`, made in parts on its threads.
std::vector<std::string> tree_paths(const std::vector<TodoInfo>& todos, std::string& top,
                                    const RunParts* run_parts) {
  auto found = work_tree_top(".");
  const std::string cwd = working_directory();
  if (!found || cwd.empty()) return {};
  top = *found;
  std::vector<std::string> paths(todos.size());
  const auto part_of = [&](std::size_t begin, std::size_t end) {
    const std::string* previous = nullptr;
    for (std::size_t i = begin; i < end; ++i) {
      const TodoInfo& todo = todos[i];
      const std::string& path = todo.raw_path.empty() ? todo.file_path : todo.raw_path;
      // A file's records follow each other: its path is made once.
      if (previous != nullptr && path == *previous) {
        paths[i] = paths[i - 1];
        continue;
      }
      paths[i] = tree_path(path, cwd, top);
      previous = &path;
    }
  };
  for_ranges(todos.size(), kPathPart, run_parts, part_of);
  return paths;
}

// Appends the summary tables where the step-summary variable names a file; a failure is
// said on standard error and does not fail the run.
void append_step_summary(const ReportModel& model, common::Sink err) {
  const char* path = ::getenv(kStepSummary);
  if (path == nullptr || *path == '\0') return;
  const std::string text = render_step_summary(model);
  common::Fd fd(::open(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  auto written = fd.valid() ? common::write_all(fd.get(), text)
                            : common::FsResult<void>(std::unexpected(common::last_os_error()));
  if (!written) {
    err(std::string("notesweep: warning: ") + kStepSummary + ": " + path + ": " +
        written.error().message() + "\n");
  }
}

// Paths below named operands are relative to the working directory.
std::string_view scan_root(const ScanOptions& scan) {
  return scan.operands.empty() ? kScanRoot : ".";
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// What a run holds, left to the process's exit where the options say so.
struct Held {
  std::optional<TaskPool> pool;
  TodoResolver resolver;
  ReportModel model;
  std::vector<std::string> pieces;  // the document, one piece after another
};

// Volatile, so that the optimizer keeps the store that a leak checker's scan finds it by.
[[maybe_unused]] Held* volatile left_to_exit = nullptr;

}  // namespace

common::FsResult<void> check_output(const std::string& path) {
  auto target = common::probe_write_target(path);
  if (!target) return std::unexpected(target.error());
  if (*target == common::WriteTarget::Stream) return {};
  const std::string dir = parent_of(path);
  const auto status = common::status_at(AT_FDCWD, dir.c_str());
  if (!status) return std::unexpected(common::FsError::os(ENOENT));
  if (status->type != common::FileType::Directory) {
    return std::unexpected(common::FsError::os(ENOTDIR));
  }
  // A new file needs the folder; a file written in place, itself.
  const bool folder = ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  // The error the write would meet: EACCES, or EROFS on a read-only mount.
  if (!folder && (*target == common::WriteTarget::Missing ||
                  ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)) {
    return std::unexpected(common::last_os_error());
  }
  return {};
}

std::unique_ptr<PendingBaseline> start_baseline(const RunOptions& options) {
  return std::make_unique<PendingBaseline>(options.baseline, std::string(scan_root(options.scan)),
                                           scan_threads(options.scan) > 1);
}

common::FsResult<bool> run(const RunOptions& options, common::Sink out, common::Sink err,
                           PendingBaseline* pending) {
  const bool to_stdout = options.output == kStandardOutput;
  // Standard output then carries the document alone.
  const common::Sink progress = to_stdout ? err : out;

  // Until a baseline is known to be a report, what the scan prints is held back.
  PendingBaseline::Sinks sinks{progress, err};
  if (pending != nullptr) sinks = pending->hold(sinks);
  ScanOptions scan = options.scan;
  scan.warn = sinks.warn;
  // The report never scans itself, whatever name it is reached by.
  if (!to_stdout) {
    if (auto status = common::status_at(AT_FDCWD, options.output.c_str());
        status && status->type == common::FileType::Regular) {
      scan.own_report = std::pair{status->device, status->inode};
    }
  }
  auto held = std::make_unique<Held>();
  // One pool for the walk and the report, whose threads start as there is work for them.
  if (const std::size_t threads = scan_threads(scan); threads > 1) held->pool.emplace(threads);
  TaskPool* pool = held->pool ? &*held->pool : nullptr;
  const RunParts run_parts = [pool](std::size_t count,
                                    const std::function<void(std::size_t)>& part) {
    pool->run_parts(count, part);
  };
  TodoResolver& resolver = held->resolver;
  auto scanned = resolver.scan_todos(scan, sinks.progress, pool);
  // A baseline that is no report is the run's error, whatever the scan met.
  if (pending != nullptr && !pending->wait()) return false;
  if (!scanned) return std::unexpected(scanned.error());
  std::optional<Baseline> baseline = pending != nullptr ? pending->take() : std::nullopt;
  // Each record judged once, for the report and for --fail-on.
  held->model = build_model(resolver.todos(), pool ? &run_parts : nullptr);
  const std::string_view root = scan_root(options.scan);
  std::string root_directory;
  std::vector<std::string> paths;
  // Where GitHub looks for them: from the top of the work tree. A baseline's fingerprints
  // are made from the same paths.
  if (options.format == ReportFormat::Sarif || options.format == ReportFormat::Github || baseline) {
    paths = tree_paths(resolver.todos(), root_directory, pool ? &run_parts : nullptr);
  }
  // A JSON baseline's record that is gone is shown by the path this run would give it.
  std::function<std::string(std::string_view)> path_of;
  const std::string top = root_directory;
  const std::string cwd = top.empty() || !baseline ? std::string() : working_directory();
  if (!cwd.empty()) path_of = [&](std::string_view file) { return tree_path(file, cwd, top); };
  if (options.format == ReportFormat::Sarif && root_directory.empty()) {
    // The scan root, for the SARIF base URI; empty where it cannot be had.
    root_directory = real_path(std::string(root)).value_or(std::string());
  }
  const RenderContext context{root,
                              root_directory,
                              options.version,
                              resolver.todos().data(),
                              paths,
                              options.scan.marker_words,
                              options.require_reference};
  if (baseline) {
    compare_with_baseline(held->model, std::move(*baseline), context, path_of,
                          pool ? &run_parts : nullptr);
  }
  const ReportModel& model = held->model;
  if (pool) {
    held->pieces = render_pieces(options.format, model, context, run_parts);
  } else {
    held->pieces.push_back(row_of(options.format).render(model, context));
  }
  const std::vector<std::string_view> pieces(held->pieces.begin(), held->pieces.end());
  note_threads_started(pool ? pool->started() : 1);

  if (to_stdout) {
    // The main's sink stops the tool where standard output refuses the document.
    for (const std::string_view piece : pieces) out(piece);
    progress(kWrittenToStandardOutput);
  } else {
    // Written piece by piece, the document is never joined in memory.
    auto written = common::write_file(options.output, pieces);
    if (!written) return std::unexpected(written.error());
    progress(std::string(kSavedTo) + options.output + "\n");
  }
  append_step_summary(model, err);
  const bool failed = fails(model, options);
  // Kept where the exit finds it, so that a leak checker sees it still in use.
  if (options.leave_to_exit) left_to_exit = held.release();
  return failed;
}

}  // namespace notesweep
