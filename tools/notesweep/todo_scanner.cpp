#include "todo_scanner.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "git_rules.hpp"
#include "ignore_rules.hpp"
#include "notesweep.hpp"
#include "parallel_files.hpp"
#include "walk_rules.hpp"

namespace notesweep {

namespace {

using common::EntryType;
using common::FileType;

constexpr std::string_view kGitignore = ".gitignore";
// More threads than this buy nothing but stacks.
constexpr std::size_t kMaxThreads = 256;

bool needs_replacing(unsigned char c) { return c < 0x20 || c >= 0x80; }

bool is_descriptor_shortage(const common::FsError& error) {
  return error == common::FsError::os(EMFILE) || error == common::FsError::os(ENFILE);
}

// What one scanned directory passes over besides the walk's fixed rules.
struct Rules {
  const IgnoreList* excludes = nullptr;
  std::optional<GitRules> git;
};

// One directory on the way from the root to the entry being looked at.
struct Level {
  common::Listing listing;
  std::size_t next = 0;  // offset of the next entry in `listing`
  // Shared with the reads of its files still under way; null while given up to the budget.
  std::shared_ptr<common::ReadFd> fd;
  dev_t device = 0;
  ino_t inode = 0;
  std::size_t name = 0;        // offset of this directory's entry in its parent's listing
  std::size_t text_size = 0;   // the path text up to and with this directory
  std::size_t raw_size = 0;    // the same in the names' own bytes
  std::size_t match_size = 0;  // the path the ignore rules see, up to and with "/"
  std::size_t first_record = 0;
  IgnoreList gitignore;  // this directory's own, with git's rules
};

// Walks one tree by directory descriptor, one name resolved per open, so that no path
// grows with the depth; reuses one read buffer for every file and one listing per depth.
// With `parallel`, the files are read on its threads and the walk only lists and decides.
class Walk {
 public:
  Walk(std::size_t budget, const Rules* rules, ParallelFiles* parallel)
      : budget_(std::max<std::size_t>(budget, 1)), rules_(rules), parallel_(parallel) {}

  [[nodiscard]] FsResult<void> tree(const std::string& dir, std::vector<TodoInfo>& out) {
    out_ = &out;
    text_.clear();
    // "dir/" shows its files as "dir/x.rs"; "/" stays itself.
    std::string_view shown = dir;
    while (shown.size() > 1 && shown.ends_with('/')) shown.remove_suffix(1);
    append_path_text(text_, shown == "/" ? std::string_view() : shown);
    raw_ = shown == "/" ? std::string_view() : shown;
    root_text_size_ = text_.size();
    match_ = rules_ != nullptr && rules_->git ? rules_->git->prefix : std::string();
    exclude_base_ = match_.size();
    levels_.resize(1);
    auto fd = open(kWorkingDirectory, dir.c_str(), O_DIRECTORY);
    if (!fd) return std::unexpected(fd.error());
    auto self = common::status_of(fd->get());
    if (!self) return std::unexpected(self.error());
    Level& root = levels_[0];
    if (auto listed = root.listing.read(fd->get(), scratch_); !listed) return listed;
    root.next = 0;
    root.fd = std::make_shared<common::ReadFd>(std::move(*fd));
    root.device = self->device;
    root.inode = self->inode;
    root.text_size = text_.size();
    root.raw_size = raw_.size();
    root.match_size = match_.size();
    root.first_record = mark();
    depth_ = 1;
    held_ = 1;
    read_gitignore(root);
    while (depth_ > 0 && !stopped()) step();
    while (depth_ > 0) leave();
    if (parallel_ != nullptr) {
      if (auto finished = parallel_->finish(out); !finished) return finished;
    }
    if (fatal_) return std::unexpected(*fatal_);
    return {};
  }

  [[nodiscard]] FsResult<void> file(const std::string& path, const std::string& path_text,
                                    std::vector<TodoInfo>& out) {
    if (auto read = common::read_utf8_file(path, buffer_); !read) return read;
    scan_text(buffer_, path_text, out);
    return {};
  }

 private:
  bool stopped() const { return fatal_ || (parallel_ != nullptr && parallel_->failed()); }

  // Looks at the next entry of the deepest level, or leaves that level when it has none.
  void step() {
    Level& level = levels_[depth_ - 1];
    text_.resize(level.text_size);
    raw_.resize(level.raw_size);
    match_.resize(level.match_size);
    if (level.next == level.listing.size()) {
      leave();
      return;
    }
    const std::size_t offset = level.next;
    const common::Listing::Entry entry = level.listing.at(offset, level.next);
    FileType type = FileType::Other;
    switch (entry.type) {
      case EntryType::Directory:
        type = FileType::Directory;
        break;
      case EntryType::Regular:
        type = FileType::Regular;
        break;
      case EntryType::Other:
        return;
      case EntryType::Symlink:
      case EntryType::Unknown: {
        // Only links and entries the listing leaves untyped cost a status.
        if (!reach()) return;
        auto status = common::status_at(levels_[depth_ - 1].fd->get(), entry.name);
        if (!status) return;
        type = status->type;
        break;
      }
    }
    if (type == FileType::Directory) {
      if (!is_skipped_directory(entry.view()) && !ignored(entry.view(), true) && reach()) {
        enter(offset);
      }
    } else if (type == FileType::Regular && is_scanned_extension(entry.view()) &&
               !ignored(entry.view(), false)) {
      text_.push_back('/');
      append_path_text(text_, entry.view());
      // Only the part below the root: a directory named on the command line is scanned.
      if (!is_excluded(std::string_view(text_).substr(root_text_size_)) && reach()) {
        raw_.push_back('/');
        raw_.append(entry.view());
        candidate(entry.name);
      }
    }
  }

  void enter(std::size_t offset) {
    // Made first: a new level moves the listings, and the name lies in one of them.
    if (levels_.size() == depth_) levels_.emplace_back();
    std::size_t unused;
    const common::Listing::Entry entry = levels_[depth_ - 1].listing.at(offset, unused);
    auto fd = open(depth_ - 1, entry.name, O_DIRECTORY);
    if (!fd) return;
    auto self = common::status_of(fd->get());
    if (!self) return;
    // A directory already on the way down is reached again through a link: a cycle.
    for (std::size_t i = 0; i < depth_; ++i) {
      if (levels_[i].device == self->device && levels_[i].inode == self->inode) return;
    }
    Level& level = levels_[depth_];
    // A subtree that cannot be listed contributes nothing.
    if (auto listed = level.listing.read(fd->get(), scratch_); !listed) {
      note(listed.error());
      return;
    }
    text_.push_back('/');
    append_path_text(text_, entry.view());
    raw_.push_back('/');
    raw_.append(entry.view());
    level.next = 0;
    level.fd = std::make_shared<common::ReadFd>(std::move(*fd));
    level.device = self->device;
    level.inode = self->inode;
    level.name = offset;
    level.text_size = text_.size();
    level.raw_size = raw_.size();
    level.first_record = mark();
    if (rules_ != nullptr) {
      match_.append(entry.view()).push_back('/');
      level.match_size = match_.size();
    }
    ++depth_;
    ++held_;
    read_gitignore(level);
    keep_to_budget(depth_ - 1);
  }

  void leave() {
    Level& level = levels_[depth_ - 1];
    if (level.fd) --held_;
    level.fd.reset();
    --depth_;
  }

  // A resource error ends the walk; any other only the part of the tree it was met in.
  void note(const common::FsError& error) {
    if (!fatal_ && is_resource_error(error)) fatal_ = error;
  }

  std::size_t mark() const { return parallel_ != nullptr ? parallel_->mark() : out_->size(); }

  void drop_from(std::size_t mark) {
    if (parallel_ != nullptr) {
      parallel_->drop_from(mark);
    } else {
      out_->erase(out_->begin() + static_cast<std::ptrdiff_t>(mark), out_->end());
    }
  }

  // Whether the rules pass over `name` in the deepest level: the command line's first,
  // then each .gitignore from the nearest up, then the repository's own files.
  bool ignored(std::string_view name, bool is_directory) {
    if (rules_ == nullptr) return false;
    candidate_path_.assign(match_).append(name);
    const std::string_view path = candidate_path_;
    if (auto decided = rules_->excludes->decide(path.substr(exclude_base_), is_directory)) {
      return *decided;
    }
    if (!rules_->git) return false;
    for (std::size_t i = depth_; i-- > 0;) {
      const Level& level = levels_[i];
      if (level.gitignore.empty()) continue;
      if (auto decided = level.gitignore.decide(path.substr(level.match_size), is_directory)) {
        return *decided;
      }
    }
    const GitRules& git = *rules_->git;
    for (auto it = git.above.rbegin(); it != git.above.rend(); ++it) {
      if (auto decided = it->first.decide(path.substr(it->second), is_directory)) return *decided;
    }
    if (auto decided = git.info_exclude.decide(path, is_directory)) return *decided;
    return git.excludes_file.decide(path, is_directory).value_or(false);
  }

  // Loads the .gitignore of a level just listed, where git's rules are asked for.
  void read_gitignore(Level& level) {
    level.gitignore.clear();
    if (rules_ == nullptr || !rules_->git) return;
    for (std::size_t offset = 0, next = 0; offset < level.listing.size(); offset = next) {
      if (level.listing.at(offset, next).view() != kGitignore) continue;
      auto fd = common::open_for_reading(level.fd->get(), kGitignore.data());
      if (!fd) {
        note(fd.error());
        return;
      }
      if (auto read = common::read_open_file(fd->get(), buffer_, 0, std::nullopt); !read) {
        note(read.error());
        return;
      }
      level.gitignore.add_file(buffer_);
      return;
    }
  }

  // Makes sure the deepest level holds its descriptor, opening the levels below the
  // nearest held one again; each must be the directory it was. Where one cannot be, that
  // level and every deeper one are given up as if they could not be listed.
  bool reach() {
    const std::size_t top = depth_ - 1;
    if (levels_[top].fd) return true;
    std::size_t held = top;
    while (!levels_[held].fd) --held;  // the root is always held
    for (std::size_t i = held + 1; i <= top; ++i) {
      Level& parent = levels_[i - 1];
      Level& level = levels_[i];
      std::size_t unused;
      const common::Listing::Entry entry = parent.listing.at(level.name, unused);
      auto fd = open(i - 1, entry.name, O_DIRECTORY);
      std::optional<common::FileStatus> self;
      if (fd) {
        auto status = common::status_of(fd->get());
        if (status) self = *status;
      }
      if (!self || self->device != level.device || self->inode != level.inode) {
        drop_from(level.first_record);
        while (depth_ > i) leave();
        return false;
      }
      level.fd = std::make_shared<common::ReadFd>(std::move(*fd));
      ++held_;
      keep_to_budget(i);
    }
    return true;
  }

  // Gives up descriptors of the levels nearest the root but the root itself until the
  // budget holds, never that of level `keep`.
  void keep_to_budget(std::size_t keep) {
    for (std::size_t i = 1; held_ > budget_ && i < depth_; ++i) {
      if (i != keep && levels_[i].fd) {
        levels_[i].fd.reset();
        --held_;
      }
    }
  }

  // Opens relative to the held level `dir`; out of descriptors, lets the reads under way
  // finish, then gives up the held levels nearest the root but the root and `dir` and
  // tries again, with a budget that small. Out of them still, the walk ends.
  [[nodiscard]] common::FsResult<common::ReadFd> open(std::size_t dir, const char* name,
                                                      int flags) {
    const int at = dir == kWorkingDirectory ? AT_FDCWD : levels_[dir].fd->get();
    auto fd = common::open_for_reading(at, name, flags);
    bool settled = parallel_ == nullptr;
    while (!fd && is_descriptor_shortage(fd.error())) {
      if (!settled) {
        parallel_->settle();
        settled = true;
      } else {
        std::size_t i = 1;
        while (i < depth_ && (i == dir || !levels_[i].fd)) ++i;
        if (i >= depth_) break;  // nothing left to give up
        levels_[i].fd.reset();
        --held_;
        budget_ = std::max<std::size_t>(held_, 1);
      }
      fd = common::open_for_reading(at, name, flags);
    }
    if (!fd && dir != kWorkingDirectory) note(fd.error());
    return fd;
  }

  void candidate(const char* name) {
    const std::string_view raw = raw_ == text_ ? std::string_view() : std::string_view(raw_);
    if (parallel_ != nullptr) {
      parallel_->file(levels_[depth_ - 1].fd, name, text_, raw);
      return;
    }
    auto fd = open(depth_ - 1, name, 0);
    if (!fd) return;
    if (auto scanned = scan_candidate(fd->get(), buffer_, text_, raw, *out_); !scanned) {
      note(scanned.error());
    }
  }

  static constexpr std::size_t kWorkingDirectory = static_cast<std::size_t>(-1);

  std::size_t budget_;
  const Rules* rules_;
  ParallelFiles* parallel_;
  std::vector<TodoInfo>* out_ = nullptr;
  std::size_t depth_ = 0;
  std::size_t held_ = 0;
  std::vector<Level> levels_;
  std::string text_;
  std::string raw_;
  std::size_t root_text_size_ = 0;
  std::string match_;
  std::size_t exclude_base_ = 0;
  std::string candidate_path_;
  std::optional<common::FsError> fatal_;
  std::string buffer_;
  std::string scratch_;  // every getdents64 of the walk
};

// One operand after another, on the same threads.
class OperandScan {
 public:
  // The walk holds up to `budget` directories open; the threads' reads as many again.
  OperandScan(const ScanOptions& options, std::size_t budget) : options_(options), budget_(budget) {
    for (const std::string& line : options.excludes) excludes_.add_line(line);
    // Under a tight limit on open files, fewer threads: each holds a file open.
    const std::size_t threads =
        std::min(thread_count(options.jobs), std::max<std::size_t>(budget / 4, 1));
    if (threads > 1) parallel_.emplace(threads, budget);
  }

  [[nodiscard]] FsResult<void> directory(const std::string& dir, std::size_t budget,
                                         std::vector<TodoInfo>& out) {
    Rules rules{&excludes_, std::nullopt};
    if (options_.gitignore) {
      auto git = git_rules_for(dir);
      if (!git) return std::unexpected(git.error());
      rules.git = std::move(*git);
    }
    const bool any = !excludes_.empty() || rules.git;
    return Walk(budget, any ? &rules : nullptr, parallel_ ? &*parallel_ : nullptr).tree(dir, out);
  }

  // A file named on the command line is scanned whatever its name.
  [[nodiscard]] FsResult<void> file(const std::string& path, std::vector<TodoInfo>& out) {
    auto fd = common::open_for_reading(AT_FDCWD, path.c_str());
    if (!fd) return std::unexpected(fd.error());
    std::string text;
    append_path_text(text, path);
    const std::string_view raw = text == path ? std::string_view() : std::string_view(path);
    return scan_candidate(fd->get(), buffer_, text, raw, out);
  }

  [[nodiscard]] FsResult<std::vector<TodoInfo>> run() {
    std::vector<TodoInfo> out;
    if (options_.operands.empty()) {
      if (auto walked = directory(kScanRoot, budget_, out); !walked) {
        return std::unexpected(walked.error());
      }
      return out;
    }
    for (const std::string& operand : options_.operands) {
      auto status = common::file_status(operand);
      if (!status) {
        auto checked = check_operand(operand);
        return std::unexpected(checked ? common::FsError::os(ENOENT) : checked.error());
      }
      auto scanned = status->type == FileType::Directory ? directory(operand, budget_, out)
                                                         : file(operand, out);
      if (!scanned) return std::unexpected(scanned.error());
    }
    return out;
  }

 private:
  const ScanOptions& options_;
  std::size_t budget_;
  IgnoreList excludes_;
  std::optional<ParallelFiles> parallel_;
  std::string buffer_;
};

}  // namespace

void append_path_text(std::string& text, std::string_view name) {
  if (std::ranges::none_of(name,
                           [](char c) { return needs_replacing(static_cast<unsigned char>(c)); })) {
    text.append(name);
    return;
  }
  const std::string lossy =
      common::is_valid_utf8(name) ? std::string(name) : common::lossy_utf8(name);
  for (char c : lossy) {
    if (static_cast<unsigned char>(c) < 0x20) {
      text.append("\uFFFD");
    } else {
      text.push_back(c);
    }
  }
}

std::size_t default_descriptor_budget() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 512;
  // Half the limit leaves the rest to the files read and to whatever else is open.
  return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 2, 1, 512);
}

bool is_resource_error(const common::FsError& error) {
  return error == common::FsError::os(EMFILE) || error == common::FsError::os(ENFILE) ||
         error == common::FsError::os(ENOMEM);
}

std::size_t thread_count(std::size_t jobs) {
  if (jobs == 0) {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
      jobs = static_cast<std::size_t>(CPU_COUNT(&set));
    } else {
      jobs = std::thread::hardware_concurrency();
    }
  }
  return std::clamp<std::size_t>(jobs, 1, kMaxThreads);
}

FsResult<void> scan_candidate(int fd, std::string& buffer, const std::string& text,
                              std::string_view raw, std::vector<TodoInfo>& out) {
  // A FIFO swapped in after the listing reads as empty or EAGAIN without blocking; a
  // device as large as the buffer fails the read.
  if (auto read = common::read_open_file(fd, buffer, 0, std::nullopt); !read) {
    if (is_resource_error(read.error())) return read;
    return {};
  }
  const std::size_t before = out.size();
  scan_text(buffer, text, out);
  if (out.size() == before) return {};
  auto status = common::status_of(fd);
  if (!status || status->type != FileType::Regular || !common::is_valid_utf8(buffer)) {
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
    return {};
  }
  if (!raw.empty()) {
    for (std::size_t i = before; i < out.size(); ++i) out[i].raw_path = raw;
  }
  return {};
}

FsResult<void> check_operand(const std::string& path) {
  auto fd = common::open_for_reading(AT_FDCWD, path.c_str());
  if (!fd) return std::unexpected(fd.error());
  auto status = common::status_of(fd->get());
  if (!status) return std::unexpected(status.error());
  if (status->type == FileType::Other) return std::unexpected(common::FsError::not_regular_file());
  return {};
}

FsResult<std::vector<TodoInfo>> scan_operands(const ScanOptions& options) {
  return OperandScan(options, default_descriptor_budget()).run();
}

FsResult<std::vector<TodoInfo>> scan_tree(const std::string& dir, std::size_t descriptor_budget,
                                          const ScanOptions& options) {
  std::vector<TodoInfo> records;
  if (auto walked = OperandScan(options, std::max<std::size_t>(descriptor_budget, 16))
                        .directory(dir, descriptor_budget, records);
      !walked) {
    return std::unexpected(walked.error());
  }
  return records;
}

FsResult<std::vector<TodoInfo>> scan_tree(const std::string& dir, std::size_t descriptor_budget) {
  std::vector<TodoInfo> records;
  if (auto walked = Walk(descriptor_budget, nullptr, nullptr).tree(dir, records); !walked) {
    return std::unexpected(walked.error());
  }
  return records;
}

FsResult<void> TodoResolver::scan_todos(const ScanOptions& options,
                                        void (*progress)(std::string_view)) {
  progress("扫描TODO项...\n");
  auto found = scan_operands(options);
  if (!found) return std::unexpected(found.error());
  todos_ = std::move(*found);
  progress("找到 " + std::to_string(todos_.size()) + " 个TODO项\n");
  return {};
}

FsResult<std::vector<TodoInfo>> TodoScanner::scan_directory(const std::string& dir) const {
  return scan_tree(dir, default_descriptor_budget());
}

FsResult<std::vector<TodoInfo>> TodoScanner::scan_file(const std::string& path) const {
  std::vector<TodoInfo> records;
  std::string text;
  append_path_text(text, path);
  if (auto read = Walk(1, nullptr, nullptr).file(path, text, records); !read) {
    return std::unexpected(read.error());
  }
  return records;
}

}  // namespace notesweep
