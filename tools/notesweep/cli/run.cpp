#include "cli/run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "baseline/compare.hpp"
#include "cli/baseline_ref.hpp"
#include "cli/blame_run.hpp"
#include "cli/deliver.hpp"
#include "cli/resolver.hpp"
#include "cli/run_scope.hpp"
#include "cli/step_summary.hpp"
#include "common/fs.hpp"
#include "ignore/git_rules.hpp"
#include "report/early_parts.hpp"
#include "report/formats.hpp"
#include "report/report_text.hpp"
#include "walk/task_pool.hpp"

namespace notesweep {

namespace {

// The file a GitHub Actions step's summary page is made from.
constexpr const char* kStepSummary = "GITHUB_STEP_SUMMARY";
// Records whose tree paths one part of a run on threads makes.
constexpr std::size_t kPathPart = 1024;

// Against a baseline only what is new fails a run.
GateVerdict verdict_of(const ReportModel& model, const RunOptions& options) {
  GateVerdict verdict{options.fail_on, 0, options.require_reference, 0};
  for (const JudgedTodo& item : model.items) {
    if (item.baseline == BaselineState::Unchanged) continue;
    if (options.fail_on && item.priority <= *options.fail_on) ++verdict.at_fail_on;
    if (options.require_reference && item.todo->reference.empty()) ++verdict.unreferenced;
  }
  return verdict;
}

std::string working_directory() {
  std::unique_ptr<char, decltype(&std::free)> path(::getcwd(nullptr, 0), &std::free);
  return path ? std::string(path.get()) : std::string();
}

// Each record's path from the top of the work tree the run is in, each file's made once into
// its part's text; none outside one. With `run_parts`, made in parts on its threads.
struct TreePaths {
  std::vector<std::string> texts;  // by part
  std::vector<std::string_view> of_record;
};

TreePaths tree_paths(std::span<const TodoInfo* const> todos, const std::string& top,
                     const std::string& cwd, const RunParts* run_parts) {
  TreePaths paths;
  if (top.empty() || cwd.empty() || todos.empty()) return paths;
  paths.of_record.resize(todos.size());
  paths.texts.resize((todos.size() + kPathPart - 1) / kPathPart);
  const auto part_of = [&](std::size_t begin, std::size_t end) {
    tree_paths_into(
        paths.texts[begin / kPathPart], std::span(paths.of_record).subspan(begin, end - begin),
        [&](std::size_t i) -> const TodoInfo& { return *todos[begin + i]; }, cwd, top);
  };
  for_ranges(todos.size(), kPathPart, run_parts, part_of);
  return paths;
}

// Appends the summary tables where the step-summary variable names a file; a failure is
// said on standard error and does not fail the run.
void append_step_summary(const ReportModel& model, const RenderContext& context,
                         const GateVerdict& verdict, common::Sink err) {
  const char* path = ::getenv(kStepSummary);
  if (path == nullptr || *path == '\0') return;
  const std::string text = render_step_summary(model, context, verdict);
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

// The work tree a run is in and what it covers.
struct RunPaths {
  std::string top;  // empty outside a work tree
  std::string cwd;
  std::optional<ReportScope> scope;  // for the reports that record it
};

// The formats that record what the run covered.
bool records_scope(ReportFormat format) {
  return format == ReportFormat::Json || format == ReportFormat::Sarif;
}

// The formats that show the paths as walked; the others, where GitHub and GitLab look for
// them: from the top of the work tree.
bool shown_as_walked(ReportFormat format) {
  return format == ReportFormat::Markdown || format == ReportFormat::Line;
}

// The places alone, without the scope.
RunPaths run_places(const RunOptions& options) {
  RunPaths where;
  where.top = run_work_tree(options.scan).value_or(std::string());
  where.cwd = working_directory();
  return where;
}

RunPaths run_paths(const RunOptions& options, const PendingBaseline* pending) {
  RunPaths where = run_places(options);
  if (pending != nullptr && pending->scope()) {
    where.scope = pending->scope();
  } else if (records_scope(options.format)) {
    where.scope = run_scope(options.scan, where.top, where.cwd, true);
  }
  return where;
}

// The run's paths, found beside the scan where the run has threads: a JSON or SARIF report's
// scope opens the work tree's repository, and the history library is mapped for it.
class PathsAhead {
 public:
  PathsAhead(const RunOptions& options, const PendingBaseline* pending, bool beside)
      : options_(options), pending_(pending) {
    const bool identity =
        records_scope(options.format) && !(pending != nullptr && pending->scope());
    if (!beside || !identity) return;
    try {
      ahead_ = std::async(std::launch::async, [this] { return run_paths(options_, pending_); });
    } catch (const std::system_error&) {
      // No thread to be had: found after the scan.
    }
  }

  RunPaths get(bool baseline) {
    RunPaths where = ahead_.valid() ? ahead_.get() : run_paths(options_, pending_);
    if (!baseline && !records_scope(options_.format)) where.scope.reset();
    return where;
  }

  // The places alone where the scope is still being found: the blame's walks need no more,
  // and start while the identity is read. join() adds the scope.
  RunPaths places(bool baseline) {
    if (!ahead_.valid()) return get(baseline);
    return run_places(options_);
  }

  void join(RunPaths& where) {
    if (ahead_.valid()) where.scope = ahead_.get().scope;
  }

 private:
  const RunOptions& options_;
  const PendingBaseline* pending_;
  std::future<RunPaths> ahead_;
};

// The run's model against its baseline: markers are found again by their paths from the top,
// in a file that became another too.
void compare(ReportModel& model, Baseline baseline, const RenderContext& context,
             const RunPaths& where, const RunParts* run_parts) {
  // A JSON baseline's record that is gone is shown by the path this run would give it.
  std::function<std::string(std::string_view)> path_of;
  if (!where.top.empty() && !where.cwd.empty()) {
    path_of = [&](std::string_view file) { return tree_path(file, where.cwd, where.top); };
  }
  Renames renames;
  if (!where.top.empty()) {
    renames.gone = [&](std::string_view path) {
      const std::string file = where.top + std::string(path);
      return ::faccessat(AT_FDCWD, file.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    };
  }
  compare_with_baseline(model, std::move(baseline), context, path_of, run_parts, &renames);
}

// What a run holds, left to the process's exit where the options say so.
struct Held {
  std::optional<TaskPool> pool;
  TodoResolver resolver;
  // What the walk's threads made of each part of the walk as it ended.
  std::unique_ptr<EarlyParts> early;
  ReportModel model;
  RunPaths where;
  TreePaths paths;  // each record's from the top
  std::string root_directory;
};

// Volatile, so that the optimizer keeps the store that a leak checker's scan finds it by.
[[maybe_unused]] Held* volatile left_to_exit = nullptr;

// The context the report is rendered in: the records' paths from the top where a format or
// the baseline needs them.
RenderContext render_context(const RunOptions& options, const TodoResolver& resolver, Held& held,
                             const RunParts* run_parts, bool baseline, const BlameRun* blame,
                             bool items_made) {
  const std::span<const TodoInfo* const> todos = resolver.todos();
  const RunPaths& where = held.where;
  // A baseline's fingerprints and the blame's files are found by the paths from the top.
  if ((!shown_as_walked(options.format) && !items_made) || baseline || blame != nullptr) {
    held.paths = tree_paths(todos, where.top, where.cwd, run_parts);
  }
  held.root_directory = where.top;
  if (options.format == ReportFormat::Sarif && held.root_directory.empty()) {
    // The scan root, for the SARIF base URI; empty where it cannot be had.
    held.root_directory = real_path(std::string(scan_root(options.scan))).value_or(std::string());
  }
  return {scan_root(options.scan),
          held.root_directory,
          options.version,
          resolver.segments(),
          held.paths.of_record,
          options.scan.marker_words,
          options.require_reference,
          options.color,
          where.scope ? &*where.scope : nullptr,
          blame != nullptr ? blame->revision() : std::string_view(),
          blame != nullptr ? blame->repository_uri() : std::string_view(),
          items_made && !where.top.empty() && !where.cwd.empty() && !todos.empty()};
}

// What the walk's threads make of the records as each part of the walk ends: the judgements,
// and the items where they depend on nothing the walk has still to find (no baseline, no
// blame).
std::unique_ptr<EarlyParts> early_parts(const RunOptions& options, const BlameRun* blame) {
  const bool alone = options.baseline.empty() && options.baseline_ref.empty() && blame == nullptr &&
                     // Two operands may name a file twice, its equal markers numbered across both.
                     !(options.format == ReportFormat::Sarif && options.scan.operands.size() > 1);
  if (!alone || !renders_early(options.format)) return std::make_unique<EarlyParts>();
  EarlyRendering rendering{options.format,
                           {scan_root(options.scan),
                            {},
                            options.version,
                            {},
                            {},
                            options.scan.marker_words,
                            options.require_reference,
                            options.color},
                           {},
                           {}};
  if (!shown_as_walked(options.format)) {
    RunPaths where = run_places(options);
    rendering.top = std::move(where.top);
    rendering.working_directory = std::move(where.cwd);
  }
  return std::make_unique<EarlyParts>(std::move(rendering));
}

// The report's pieces: around the items made early where every one was, else rendered now.
void render_report(const RunOptions& options, const std::optional<SectionPieces>& early,
                   const RenderContext& context, const RunParts* run_parts, Held& held,
                   const Taker& taker) {
  if (early) {
    early_document(options.format, held.model, context, *early, *held.early, run_parts, taker.held,
                   taker.take);
    return;
  }
  // On one thread the parts are made one after another, each written before the next.
  static const RunParts in_turn = [](std::size_t count,
                                     const std::function<void(std::size_t)>& part) {
    for (std::size_t i = 0; i < count; ++i) part(i);
  };
  render_in_order(options.format, held.model, context, run_parts ? *run_parts : in_turn,
                  taker.take);
}

// The identity of the work tree at `top`, looked up where the baseline is read.
PendingBaseline::Identify identify_in(const std::string& top) {
  if (top.empty()) return {};
  return [top](ReportScope& scope) { add_identity(scope, top); };
}

// The scan of the revision's tree, beside the scan of the work tree.
std::unique_ptr<PendingBaseline> start_baseline_ref(const RunOptions& options) {
  const std::string top = run_work_tree(options.scan).value_or(std::string());
  ReportScope scope = run_scope(options.scan, top, working_directory(), false);
  PendingBaseline::Producer produce = [spec = options.baseline_ref, scan = options.scan, scope,
                                       top](std::string& reason) -> std::optional<Baseline> {
    if (top.empty()) {
      reason = "not in a git work tree";
      return std::nullopt;
    }
    return baseline_at_ref(spec, scan, scope, top, reason);
  };
  return std::make_unique<PendingBaseline>(
      options.baseline_ref, std::move(produce), std::string(scan_root(options.scan)),
      scan_threads(options.scan) > 1, std::move(scope), identify_in(top));
}

}  // namespace

common::FsResult<void> check_output(const std::string& path) {
  auto target = common::probe_write_target(path);
  if (!target) return std::unexpected(target.error());
  if (*target == common::WriteTarget::Stream) return {};
  const std::string dir = parent_directory(path);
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
  if (!options.baseline_ref.empty()) return start_baseline_ref(options);
  std::optional<ReportScope> scope;
  if (!options.baseline.empty()) {
    const std::string top = run_work_tree(options.scan).value_or(std::string());
    scope = run_scope(options.scan, top, working_directory(), false);
    return std::make_unique<PendingBaseline>(options.baseline, std::string(scan_root(options.scan)),
                                             scan_threads(options.scan) > 1, std::move(scope),
                                             identify_in(top));
  }
  return std::make_unique<PendingBaseline>(std::string(), std::string(scan_root(options.scan)),
                                           false);
}

common::FsResult<bool> run(const RunOptions& options, common::Sink out, common::Sink err,
                           PendingBaseline* pending, BlameRun* blame) {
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
  if (pool != nullptr) {
    held->early = early_parts(options, blame);
    scan.records_done = [early = held->early.get()](std::span<const TodoInfo> records) {
      early->add(records);
    };
  }
  PathsAhead paths(options, pending, pool != nullptr);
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
  if (pending != nullptr && !pending->warning().empty()) err(pending->warning());
  // Each record judged once, for the report and for --fail-on.
  if (held->early) held->early->seal();
  auto placed = held->early ? build_model(resolver.segments(), *held->early, &run_parts)
                            : std::optional<ReportModel>();
  held->model = placed
                    ? std::move(*placed)
                    : build_model(resolver.todos(), pool ? &run_parts : nullptr, held->early.get());
  // Without a baseline the blame needs only the places; the scope is waited for after it.
  const bool blame_first = blame != nullptr && !baseline;
  held->where = blame_first ? paths.places(false) : paths.get(baseline.has_value());
  // Every item made on the walk's threads: only the text around them is left.
  const std::optional<SectionPieces> early =
      held->early ? early_items(*held->early, resolver.segments()) : std::nullopt;
  RenderContext context = render_context(options, resolver, *held, pool ? &run_parts : nullptr,
                                         baseline.has_value(), blame, early.has_value());
  if (baseline) {
    compare(held->model, std::move(*baseline), context, held->where, pool ? &run_parts : nullptr);
  }
  if (blame != nullptr && !blame->blame(held->model, resolver.todos(), resolver.segments(),
                                        held->paths.of_record, held->where.cwd, err)) {
    return false;
  }
  if (blame_first) {
    paths.join(held->where);
    context.scope = held->where.scope ? &*held->where.scope : nullptr;
  }
  const ReportModel& model = held->model;
  const auto render = [&](const Taker& taker) {
    render_report(options, early, context, pool ? &run_parts : nullptr, *held, taker);
  };
  auto delivered = deliver(options, render, pool != nullptr, out, progress);
  note_threads_started(pool ? pool->started() : 1);
  if (!delivered) return std::unexpected(delivered.error());
  const GateVerdict verdict = verdict_of(model, options);
  append_step_summary(model, context, verdict, err);
  const bool failed = verdict.failed();
  // Kept where the exit finds it, so that a leak checker sees it still in use.
  if (options.leave_to_exit) left_to_exit = held.release();
  return failed;
}

}  // namespace notesweep
