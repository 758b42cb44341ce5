#include "walk/operands.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "common/fs.hpp"
#include "ignore/git_rules.hpp"
#include "scan/file_markers.hpp"
#include "walk/ignore_stack.hpp"
#include "walk/task_pool.hpp"
#include "walk/tree_walk.hpp"

namespace notesweep {

using common::FsResult;

namespace {

using common::FileType;

// More threads than this buy nothing but stacks.
constexpr std::size_t kMaxThreads = 256;

constexpr std::string_view kNoWorkTree =
    "notesweep: warning: --gitignore: no git work tree at or below the scanned directories; "
    "no ignore file of git applies\n";

// The address space a thread takes at most: its stack and a heap of its own, which the
// allocator reserves whole.
constexpr std::size_t kThreadHeap = std::size_t{64} << 20;

// Under a limit on address space, as many threads as take at most half of what is left, so
// that the records and the report still fit; without one, any number.
std::size_t address_space_threads() {
  struct rlimit space;
  if (::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return kMaxThreads;
  std::size_t pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
    if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const std::size_t used = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t limit = static_cast<std::size_t>(space.rlim_cur);
  struct rlimit stack;
  std::size_t per_thread = kThreadHeap + (std::size_t{8} << 20);
  if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY) {
    per_thread = kThreadHeap + static_cast<std::size_t>(stack.rlim_cur);
  }
  return used >= limit ? 1 : std::max<std::size_t>((limit - used) / 2 / per_thread, 1);
}

// Under a tight limit on open files, fewer threads: each holds some open.
std::size_t walk_threads(std::size_t jobs, std::size_t budget) {
  const std::size_t threads = std::min(thread_count(jobs), std::max<std::size_t>(budget / 4, 1));
  return threads > 1 ? std::min(threads, address_space_threads()) : 1;
}

// One operand after another, on the same threads.
class OperandScan {
 public:
  // The walks hold up to `budget` directories open, all threads together; they run on
  // `pool` where one is given, else on a pool of their own where the options ask for one.
  OperandScan(const ScanOptions& options, std::size_t budget, TaskPool* pool)
      : options_(options), budget_(budget), pool_(pool) {
    for (const std::string& line : options.excludes) excludes_.add_line(line);
    if (!options.marker_words.empty() || !options.file_types.empty() ||
        !options.added_globs.empty()) {
      markers_ = std::make_shared<const FileMarkers>(options.file_types, options.marker_words,
                                                     options.ignore_case, options.added_globs,
                                                     options.max_depth);
    }
    if (pool_ == nullptr) {
      if (const std::size_t threads = walk_threads(options.jobs, budget); threads > 1) {
        pool_ = &own_pool_.emplace(threads);
      }
    }
  }

  // The budget of each walk: the threads' walks share the run's.
  std::size_t walk_budget() const {
    return pool_ ? std::max<std::size_t>(budget_ / (2 * pool_->threads()), 2) : budget_;
  }

  [[nodiscard]] FsResult<void> directory(const std::string& dir, std::size_t budget,
                                         RecordList& out) {
    out.markers = markers_;
    Rules rules{&excludes_, nullptr, {}, {}, options_.own_report};
    if (options_.gitignore) {
      rules.git = &git_;
      auto git = git_rules_for(dir, git_.environment, &git_.warnings);
      if (!git) return std::unexpected(git.error());
      if (*git) {
        git_.met_work_tree.store(true, std::memory_order_relaxed);
        rules.prefix = std::move((*git)->prefix);
        rules.above.push_back({nullptr, 0, std::move((*git)->tree)});
        for (auto& [list, size] : (*git)->above) {
          rules.above.push_back({std::make_shared<IgnoreList>(std::move(list)), size, nullptr});
        }
      }
    }
    const bool any = !excludes_.empty() || rules.git != nullptr || rules.own_report;
    const Rules* in_force = any ? &rules : nullptr;
    if (!pool_) return walk_tree(dir, budget, in_force, markers(), nullptr, scratch_, out);
    Shared shared{*pool_, budget, false, &options_.records_done};
    return walk_tree(dir, budget, in_force, markers(), &shared, scratch_, out);
  }

  // A file named on the command line is scanned whatever its name.
  [[nodiscard]] FsResult<void> file(const std::string& path, Records& out) {
    auto fd = common::open_for_reading(AT_FDCWD, path.c_str());
    if (!fd) return std::unexpected(fd.error());
    // A file in a work tree is no run outside one, though no ignore file applies to it.
    if (options_.gitignore && !git_.met_work_tree.load(std::memory_order_relaxed)) {
      const std::size_t slash = path.rfind('/');
      const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
      if (work_tree_top(dir)) git_.met_work_tree.store(true, std::memory_order_relaxed);
    }
    std::string text;
    append_path_text(text, path);
    const std::string_view raw = text == path ? std::string_view() : std::string_view(path);
    const FileScan scan{markers(), markers_ ? markers_->type_of_named(path) : kNoFileType};
    return scan_candidate(fd->get(), scratch_.buffer, text, raw, scan, out,
                          options_.own_report ? &*options_.own_report : nullptr);
  }

  [[nodiscard]] FsResult<RecordList> run() {
    auto scanned = scan();
    if (scanned && options_.warn != nullptr) {
      for (const std::string& line : git_.warnings.take()) options_.warn(line);
      if (options_.gitignore && !git_.met_work_tree.load(std::memory_order_relaxed)) {
        options_.warn(kNoWorkTree);
      }
    }
    return scanned;
  }

 private:
  [[nodiscard]] FsResult<RecordList> scan() {
    RecordList out;
    out.markers = markers_;
    if (options_.operands.empty()) {
      if (auto walked = directory(kScanRoot, walk_budget(), out); !walked) {
        return std::unexpected(walked.error());
      }
      out.done();
      return out;
    }
    for (const std::string& operand : options_.operands) {
      auto status = common::status_at(AT_FDCWD, operand.c_str());
      if (!status) {
        auto checked = check_operand(operand);
        return std::unexpected(checked ? common::FsError::os(ENOENT) : checked.error());
      }
      FsResult<void> scanned;
      if (status->type == FileType::Directory) {
        scanned = directory(operand, walk_budget(), out);
      } else {
        auto part = std::make_unique<Output>();
        part->records.draw_from(scratch_.texts);
        scanned = file(operand, part->records);
        std::optional<common::FsError> none;
        out.take(std::move(part), none);
      }
      if (!scanned) return std::unexpected(scanned.error());
    }
    out.done();
    return out;
  }

  const FileMarkers* markers() const { return markers_.get(); }

  const ScanOptions& options_;
  std::size_t budget_;
  IgnoreList excludes_;
  // None: a plain run's seven markers. The records' types are its texts: kept with them.
  std::shared_ptr<const FileMarkers> markers_;
  TaskPool* pool_;
  std::optional<TaskPool> own_pool_;
  Scratch scratch_;
  GitScan git_{GitEnvironment::of_process(), {}, {}};
};

}  // namespace

std::size_t default_descriptor_budget() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 512;
  // Half the limit leaves the rest to the files read and to whatever else is open.
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 2, 1, 512);
}

std::size_t processor_count() {
#ifdef NOTESWEEP_TEST_SEAMS
  if (const char* forced = std::getenv(kTestProcessors); forced != nullptr && *forced != '\0') {
    return std::clamp<std::size_t>(std::strtoull(forced, nullptr, 10), 1, kMaxThreads);
  }
#endif
  std::size_t processors = 0;
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    processors = static_cast<std::size_t>(CPU_COUNT(&set));
  } else {
    processors = std::thread::hardware_concurrency();
  }
  return std::clamp<std::size_t>(processors, 1, kMaxThreads);
}

std::size_t thread_count(std::size_t jobs) {
  const std::size_t processors = processor_count();
  // More threads than processors only wait for one, each with its stack and its heap.
  return jobs == 0 ? processors : std::min(jobs, processors);
}

void note_threads_started([[maybe_unused]] std::size_t started) {
#ifdef NOTESWEEP_TEST_SEAMS
  if (const char* path = std::getenv(kTestStarted); path != nullptr && *path != '\0') {
    if (std::FILE* file = std::fopen(path, "we")) {
      std::fprintf(file, "%zu\n", started);
      std::fclose(file);
    }
  }
#endif
}

std::size_t scan_threads(const ScanOptions& options) {
  return walk_threads(options.jobs, default_descriptor_budget());
}

FsResult<RecordList> scan_operands(const ScanOptions& options, TaskPool* pool) {
  return OperandScan(options, default_descriptor_budget(), pool).run();
}

void ScannedRecords::take(RecordList found) {
  list_.clear();
  list_.reserve(found.order.size());
  for (const TodoInfo* record : found.order) list_.push_back(*record);
  storage_ = std::move(found);
}

FsResult<ScannedRecords> scan_tree(const std::string& dir, std::size_t descriptor_budget,
                                   const ScanOptions& options) {
  RecordList found;
  if (auto walked = OperandScan(options, std::max<std::size_t>(descriptor_budget, 16), nullptr)
                        .directory(dir, descriptor_budget, found);
      !walked) {
    return std::unexpected(walked.error());
  }
  ScannedRecords records;
  records.take(std::move(found));
  return records;
}

FsResult<ScannedRecords> scan_tree(const std::string& dir, std::size_t descriptor_budget) {
  return scan_tree(dir, descriptor_budget, ScanOptions{});
}

FsResult<ScannedRecords> TodoScanner::scan_directory(const std::string& dir) const {
  return scan_tree(dir, default_descriptor_budget());
}

}  // namespace notesweep
