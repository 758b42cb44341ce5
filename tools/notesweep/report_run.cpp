#include "report_run.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/fs.hpp"
#include "git_rules.hpp"
#include "notesweep.hpp"
#include "report_formats.hpp"
#include "report_text.hpp"
#include "task_pool.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kStandardOutput = "-";
constexpr std::string_view kSavedTo = "TODO解决报告已保存到 ";
constexpr std::string_view kWrittenToStandardOutput = "TODO解决报告已写到标准输出\n";
// The file a GitHub Actions step's summary page is made from.
constexpr const char* kStepSummary = "GITHUB_STEP_SUMMARY";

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

std::string working_directory() {
  std::unique_ptr<char, decltype(&std::free)> path(::getcwd(nullptr, 0), &std::free);
  return path ? std::string(path.get()) : std::string();
}

// Each record's path from the top of the work tree the run is in; none outside one.
std::vector<std::string> tree_paths(const std::vector<TodoInfo>& todos, std::string& top) {
  auto found = work_tree_top(".");
  const std::string cwd = working_directory();
  if (!found || cwd.empty()) return {};
  top = *found;
  std::vector<std::string> paths;
  paths.reserve(todos.size());
  for (const TodoInfo& todo : todos) {
    paths.push_back(tree_path(todo.raw_path.empty() ? todo.file_path : todo.raw_path, cwd, top));
  }
  return paths;
}

// Appends the summary tables where the step-summary variable names a file; a failure is
// said on standard error and does not fail the run.
void append_step_summary(const ReportModel& model, common::Sink err) {
  const char* path = ::getenv(kStepSummary);
  if (path == nullptr || *path == '\0') return;
  const std::string text = render_step_summary(model);
  common::Fd fd(::open(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  bool written = fd.valid();
  for (std::size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  if (!written) {
    err(std::string("notesweep: warning: ") + kStepSummary + ": " + path + ": " +
        common::FsError::os(errno).message() + "\n");
  }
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
  std::string text;
};

[[maybe_unused]] Held* left_to_exit = nullptr;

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
  if (!folder && (*target == common::WriteTarget::Missing ||
                  ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)) {
    return std::unexpected(common::FsError::os(EACCES));
  }
  return {};
}

common::FsResult<bool> run(const RunOptions& options, common::Sink out, common::Sink err) {
  const bool to_stdout = options.output == kStandardOutput;
  // Standard output then carries the document alone.
  const common::Sink progress = to_stdout ? err : out;

  ScanOptions scan = options.scan;
  scan.warn = err;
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
  if (auto scanned = resolver.scan_todos(scan, progress, pool); !scanned) {
    return std::unexpected(scanned.error());
  }
  // Each record judged once, for the report and for --fail-on.
  held->model = pool ? build_model(resolver.todos(), run_parts) : build_model(resolver.todos());
  const ReportModel& model = held->model;
  // Paths below named operands are relative to the working directory.
  const std::string_view root = options.scan.operands.empty() ? kScanRoot : ".";
  std::string root_directory;
  std::vector<std::string> paths;
  // Where GitHub looks for them: from the top of the work tree.
  if (options.format == ReportFormat::Sarif || options.format == ReportFormat::Github) {
    paths = tree_paths(resolver.todos(), root_directory);
  }
  if (options.format == ReportFormat::Sarif && root_directory.empty()) {
    root_directory = absolute_directory(std::string(root).c_str());
  }
  const RenderContext context{root, root_directory, options.version, resolver.todos().data(),
                              paths};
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
  append_step_summary(model, err);
  const bool reached = options.fail_on && reaches(model, *options.fail_on);
  // Kept where the exit finds it, so that a leak checker sees it still in use.
  if (options.leave_to_exit) left_to_exit = held.release();
  return reached;
}

}  // namespace notesweep
