/*
 * Turns scan options into one list of marker records. Each entry point builds an OperandScan for a
 * descriptor budget, with a thread pool when the options and that budget allow more than one
 * thread. It takes the operands in order, as a directory walk or a single file, and both append to
 * the same vector. Exclude rules, marker table, scratch buffer and git state belong to that object
 * and carry over between operands. The first error returned ends the run and drops the records
 * gathered so far.
 */
#include "todo_scanner.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "common/fs.hpp"
#include "file_scan.hpp"
#include "git_rules.hpp"
#include "ignore_stack.hpp"
#include "notesweep.hpp"
#include "task_pool.hpp"
#include "tree_walk.hpp"

namespace notesweep {

namespace {

using common::FileType;

// More threads than this buy nothing but stacks.
constexpr std::size_t kMaxThreads = 256;

constexpr std::string_view kNoWorkTree =
    "notesweep: warning: --gitignore: no git work tree at or below the scanned directories; "
    "no ignore file of git applies\n";

// One operand after another, on the same threads.
class OperandScan {
 public:
  // The walks hold up to `budget` directories open, all threads together.
  OperandScan(const ScanOptions& options, std::size_t budget) : options_(options), budget_(budget) {
    for (const std::string& line : options.excludes) excludes_.add_line(line);
    if (!options.marker_words.empty()) table_ = default_marker_table(options.marker_words);
    // Under a tight limit on open files, fewer threads: each holds some open.
    const std::size_t threads =
        std::min(thread_count(options.jobs), std::max<std::size_t>(budget / 4, 1));
    // A budget of 64 allows at most 64 / 4 = 16 threads, and one below 8 leaves a single thread,
    // for which no pool is made.
    if (threads > 1) pool_.emplace(threads);
  }

  // The budget of each walk: the threads' walks share the run's.
  std::size_t walk_budget() const {
    // With a budget of 512 and 8 threads a walk gets 512 / 16 = 32; without a pool the one walk
    // has the whole budget.
    return pool_ ? std::max<std::size_t>(budget_ / (2 * pool_->threads()), 2) : budget_;
  }

  [[nodiscard]] FsResult<void> directory(const std::string& dir, std::size_t budget,
                                         std::vector<TodoInfo>& out) {
    // Rebuilt for each directory, because prefix and above depend on where it lies, while
    // excludes_ and git_ are only pointed to and shared between operands.
    Rules rules{&excludes_, nullptr, {}, {}, options_.own_report};
    if (options_.gitignore) {
      rules.git = &git_;
      auto git = git_rules_for(dir, git_.environment, &git_.warnings);
      if (!git) return std::unexpected(git.error());
      if (*git) {
        git_.met_work_tree.store(true, std::memory_order_relaxed);
        rules.prefix = std::move((*git)->prefix);
        // The work tree's frame goes in first, with match size 0: is_ignored searches from the
        // back and stops at a frame that has a tree, so a list placed before it would not be
        // consulted.
        rules.above.push_back({nullptr, 0, std::move((*git)->tree)});
        for (auto& [list, size] : (*git)->above) {
          rules.above.push_back({std::make_shared<IgnoreList>(std::move(list)), size, nullptr});
        }
      }
    }
    // Git mode counts as a rule even when no work tree encloses the directory, since the walk may
    // still meet one further down.
    const bool any = !excludes_.empty() || rules.git != nullptr || rules.own_report;
    const Rules* in_force = any ? &rules : nullptr;
    if (!pool_) return walk_tree(dir, budget, in_force, markers(), nullptr, scratch_, out);
    Shared shared{*pool_, budget};
    return walk_tree(dir, budget, in_force, markers(), &shared, scratch_, out);
  }

  // A file named on the command line is scanned whatever its name.
  [[nodiscard]] FsResult<void> file(const std::string& path, std::vector<TodoInfo>& out) {
    auto fd = common::open_for_reading(AT_FDCWD, path.c_str());
    if (!fd) return std::unexpected(fd.error());
    std::string text;
    append_path_text(text, path);
    // Empty when the path text equals the path. A name with a line feed differs, so its real bytes
    // go along beside the replaced text.
    const std::string_view raw = text == path ? std::string_view() : std::string_view(path);
    return scan_candidate(fd->get(), scratch_.buffer, text, raw, markers(), out,
                          options_.own_report ? &*options_.own_report : nullptr);
  }

  [[nodiscard]] FsResult<std::vector<TodoInfo>> run() {
    auto scanned = scan();
    // Warnings collected during the scan are handed over here, after the last operand; a failed
    // scan hands over none.
    if (scanned && options_.warn != nullptr) {
      for (const std::string& line : git_.warnings.take()) options_.warn(line);
      if (options_.gitignore && !git_.met_work_tree.load(std::memory_order_relaxed)) {
        options_.warn(kNoWorkTree);
      }
    }
    return scanned;
  }

 private:
  [[nodiscard]] FsResult<std::vector<TodoInfo>> scan() {
    std::vector<TodoInfo> out;
    if (options_.operands.empty()) {
      if (auto walked = directory(kScanRoot, walk_budget(), out); !walked) {
        return std::unexpected(walked.error());
      }
      return out;
    }
    for (const std::string& operand : options_.operands) {
      auto status = common::status_at(AT_FDCWD, operand.c_str());
      if (!status) {
        // check_operand gives the more exact reason. If it finds nothing wrong, as when the file
        // appeared in between, ENOENT still makes the operand fail.
        auto checked = check_operand(operand);
        return std::unexpected(checked ? common::FsError::os(ENOENT) : checked.error());
      }
      auto scanned = status->type == FileType::Directory ? directory(operand, walk_budget(), out)
                                                         : file(operand, out);
      if (!scanned) return std::unexpected(scanned.error());
    }
    return out;
  }

  const MarkerTable* markers() const { return table_ ? &*table_ : nullptr; }

  // A reference, so the caller's options must outlive this object; the functions below use it as a
  // temporary within one expression.
  const ScanOptions& options_;
  std::size_t budget_;
  IgnoreList excludes_;
  std::optional<MarkerTable> table_;  // none: a plain run's seven markers
  std::optional<TaskPool> pool_;
  Scratch scratch_;
  GitScan git_{GitEnvironment::of_process(), {}, {}};
};

}  // namespace

// A limit of 256 open files gives 128, and 4096 is capped at 512, the same figure used when there
// is no limit or it cannot be read. A limit of 1 halves to 0, which the lower bound lifts to 1.
std::size_t default_descriptor_budget() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 512;
  // Half the limit leaves the rest to the files read and to whatever else is open.
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 2, 1, 512);
}

std::size_t thread_count(std::size_t jobs) {
  if (jobs == 0) {
    cpu_set_t set;
    // The affinity mask counts only processors this process may use: pinned to 4 of 16, it gets 4.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
      jobs = static_cast<std::size_t>(CPU_COUNT(&set));
    } else {
      // This may return 0 when the count is unknown; the clamp below turns that into 1.
      jobs = std::thread::hardware_concurrency();
    }
  }
  // Applies to an explicit count too: 1000 jobs become 256.
  return std::clamp<std::size_t>(jobs, 1, kMaxThreads);
}

FsResult<std::vector<TodoInfo>> scan_operands(const ScanOptions& options) {
  return OperandScan(options, default_descriptor_budget()).run();
}

FsResult<std::vector<TodoInfo>> scan_tree(const std::string& dir, std::size_t descriptor_budget,
                                          const ScanOptions& options) {
  std::vector<TodoInfo> records;
  // The floor of 16 sizes only the pool, so that a small descriptor_budget can still run up to 4
  // threads; the walk itself gets the caller's figure undivided. Calling directory instead of run
  // means that options.operands is not read and no warnings are handed over.
  if (auto walked = OperandScan(options, std::max<std::size_t>(descriptor_budget, 16))
                        .directory(dir, descriptor_budget, records);
      !walked) {
    return std::unexpected(walked.error());
  }
  return records;
}

FsResult<std::vector<TodoInfo>> scan_tree(const std::string& dir, std::size_t descriptor_budget) {
  return scan_tree(dir, descriptor_budget, ScanOptions{});
}

FsResult<std::vector<TodoInfo>> TodoScanner::scan_directory(const std::string& dir) const {
  return scan_tree(dir, default_descriptor_budget());
}

FsResult<std::vector<TodoInfo>> TodoScanner::scan_file(const std::string& path) const {
  std::string buffer;
  // A failed read is returned to the caller here, and the scan takes neither a marker table nor
  // options.
  if (auto read = common::read_utf8_file(path, buffer); !read) return std::unexpected(read.error());
  std::string text;
  append_path_text(text, path);
  std::vector<TodoInfo> records;
  scan_text(buffer, text, records);
  return records;
}

}  // namespace notesweep
