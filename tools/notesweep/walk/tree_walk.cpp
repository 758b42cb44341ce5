#include "walk/tree_walk.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>

#include "common/fs.hpp"
#include "scan/file_markers.hpp"

namespace notesweep {

namespace {

using common::EntryType;
using common::FileType;

bool is_descriptor_shortage(const common::FsError& error) {
  return error == common::FsError::os(EMFILE) || error == common::FsError::os(ENFILE);
}

// Subtrees this far below the scanned directory are walked as tasks; deeper ones by the
// walk that reaches them, so that nothing grows with the depth but the walk's own levels.
constexpr std::size_t kTaskDepth = 16;

// One directory on the way from the root to the entry being looked at.
struct Level {
  common::Listing listing;
  std::size_t next = 0;  // offset of the next entry in `listing`
  // Shared with the subtree tasks that are still to open a directory in it; null while
  // given up to the budget.
  std::shared_ptr<common::ReadFd> fd;
  dev_t device = 0;
  ino_t inode = 0;
  std::size_t name = 0;        // offset of this directory's entry in its parent's listing
  std::size_t text_size = 0;   // the path text up to and with this directory
  std::size_t raw_size = 0;    // the same in the names' own bytes
  std::size_t match_size = 0;  // the path the ignore rules see, up to and with "/"
  Mark first;
  bool frame = false;  // whether it brought ignore rules of its own
};

// Walks one tree by directory descriptor, one name resolved per open, so that no path
// grows with the depth; reuses one read buffer for every file and one listing per depth.
// With `shared`, subdirectories near the top are handed to the other threads as tasks,
// each a walk of its own whose records go in where the subdirectory's entry was.
class Walk {
 public:
  Walk(std::size_t budget, const Rules* rules, const FileMarkers* markers, Shared* shared,
       Scratch& scratch)
      : budget_(std::max<std::size_t>(budget, 1)),
        rules_(rules),
        ignoring_(rules != nullptr && (!rules->excludes->empty() || rules->git != nullptr)),
        markers_(markers),
        shared_(shared),
        own_(scratch),
        buffer_(scratch.buffer),
        scratch_(scratch.listing) {
    out_.records.draw_from(scratch.texts);
  }

  // Walks `dir`, waits for the tasks it gave to other threads and gives `into` the records
  // where they are.
  [[nodiscard]] common::FsResult<void> tree(const std::string& dir, RecordList& into) {
    // "dir/" shows its files as "dir/x.rs"; "/" stays itself.
    std::string_view shown = dir;
    while (shown.size() > 1 && shown.ends_with('/')) shown.remove_suffix(1);
    if (shown == "/") shown = {};
    text_.clear();
    append_path_text(text_, shown);
    raw_ = shown;
    root_text_size_ = text_.size();
    match_ = rules_ != nullptr ? rules_->prefix : std::string();
    exclude_base_ = match_.size();
    if (rules_ != nullptr) stack_ = rules_->above;
    auto fd = common::open_for_reading(AT_FDCWD, dir.c_str(), O_DIRECTORY);
    if (!fd) return std::unexpected(fd.error());
    auto self = common::status_of(fd->get());
    if (!self) return std::unexpected(self.error());
    levels_.resize(1);
    if (auto listed = levels_[0].listing.read(fd->get(), scratch_); !listed) return listed;
    // The scan root's work tree was found from above it.
    start(std::move(*fd), *self, false);
    walk();
    out_.records.shrink_to_fit();
    if (shared_ != nullptr) {
      shared_->records_done(out_.records);
      shared_->pool.wait(own_);
    }
    into.take(std::make_unique<Output>(std::move(out_)), fatal_);
    if (fatal_) return std::unexpected(*fatal_);
    return {};
  }

  // The walk of a subtree task, into `result`.
  void subtree(Seed& seed, Subtree& result) {
    text_ = seed.text;
    raw_ = seed.raw;
    match_ = seed.match;
    root_text_size_ = seed.root_text_size;
    exclude_base_ = seed.exclude_base;
    ancestors_ = seed.ancestors;
    stack_ = seed.frames;
    base_depth_ = seed.depth + 1;
    const std::string path = (seed.raw + '/').append(seed.name);
    auto fd = common::open_for_reading(AT_FDCWD, path.c_str(), O_DIRECTORY);
    if (!fd) {
      note(fd.error());
    } else if (auto self = common::status_of(fd->get()); self && !is_ancestor(*self)) {
      levels_.resize(1);
      if (auto listed = levels_[0].listing.read(fd->get(), scratch_); !listed) {
        note(listed.error());
      } else {
        append_directory(seed.name);
        start(std::move(*fd), *self, true);
        walk();
      }
    }
    out_.records.shrink_to_fit();
    shared_->records_done(out_.records);
    result.out = std::move(out_);
    result.fatal = fatal_;
    if (fatal_) shared_->stop = true;
  }

 private:
  // Makes the listed directory open at `fd` this walk's root level.
  void start(common::ReadFd fd, const common::FileStatus& self, bool may_be_top) {
    depth_ = 0;
    held_ = 0;
    push_level(std::move(fd), self, 0, may_be_top);
  }

  // Names a directory below the deepest level in the path texts.
  void append_directory(std::string_view name) {
    text_.push_back('/');
    append_path_text(text_, name);
    raw_.push_back('/');
    raw_.append(name);
    if (ignoring_) match_.append(name).push_back('/');
  }

  // Makes the directory just listed into the level below the deepest, open at `fd`, the
  // deepest; the path texts already name it. `name` is its entry's offset in its parent;
  // `may_be_top`, whether it may be the top of a work tree of its own.
  void push_level(common::ReadFd fd, const common::FileStatus& self, std::size_t name,
                  bool may_be_top = true) {
    Level& level = levels_[depth_];
    level.next = 0;
    level.fd = std::make_shared<common::ReadFd>(std::move(fd));
    level.device = self.device;
    level.inode = self.inode;
    level.name = name;
    level.text_size = text_.size();
    level.raw_size = raw_.size();
    level.match_size = match_.size();
    level.first = mark();
    ++depth_;
    ++held_;
    read_rules(level, may_be_top);
  }

  void walk() {
    while (depth_ > 0 && !stopped()) step();
    while (depth_ > 0) leave();
  }

  bool stopped() const {
    return fatal_ || (shared_ != nullptr && shared_->stop.load(std::memory_order_relaxed));
  }

  bool is_ancestor(const common::FileStatus& self) const {
    for (std::size_t i = 0; i < depth_; ++i) {
      if (levels_[i].device == self.device && levels_[i].inode == self.inode) return true;
    }
    return std::ranges::find(ancestors_, std::pair{self.device, self.inode}) != ancestors_.end();
  }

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
      if (FileMarkers::enters(markers_, entry.view(), base_depth_ + depth_) &&
          !ignored(entry.view(), true) && reach()) {
        flush_files();
        if (!hand_off(entry.view())) enter(offset);
      }
    } else if (type == FileType::Regular) {
      const std::optional<std::uint8_t> file_type = FileMarkers::type_of(markers_, entry.view());
      if (!file_type || ignored(entry.view(), false)) return;
      text_.push_back('/');
      append_path_text(text_, entry.view());
      // Only the part below the root: a directory named on the command line is scanned.
      if (FileMarkers::reads(markers_, std::string_view(text_).substr(root_text_size_),
                             base_depth_ + depth_) &&
          reach()) {
        raw_.push_back('/');
        raw_.append(entry.view());
        candidate(entry.name, *file_type);
      }
    }
  }

  // Hands the subdirectory `name` of the deepest level to another thread, where there are
  // threads, it lies near the top and not too many tasks wait already.
  bool hand_off(std::string_view name) {
    if (shared_ == nullptr || base_depth_ + depth_ > kTaskDepth ||
        !fits_a_path(raw_.size() + 1 + name.size()) || shared_->pool.crowded()) {
      return false;
    }
    Seed seed;
    seed.name = name;
    seed.text = text_;
    seed.raw = raw_;
    seed.match = match_;
    seed.root_text_size = root_text_size_;
    seed.exclude_base = exclude_base_;
    seed.depth = base_depth_ + depth_ - 1;
    seed.ancestors = ancestors_;
    seed.frames = stack_;
    for (std::size_t i = 0; i < depth_; ++i) {
      seed.ancestors.emplace_back(levels_[i].device, levels_[i].inode);
    }
    auto& splice = out_.splices.emplace_back(out_.records.size(), std::make_unique<Subtree>());
    Subtree* result = splice.subtree.get();
    Shared* shared = shared_;
    const Rules* rules = rules_;
    const FileMarkers* markers = markers_;
    shared_->pool.push(
        [seed = std::move(seed), result, shared, rules, markers](Scratch& scratch) mutable {
          Walk(shared->budget, rules, markers, shared, scratch).subtree(seed, *result);
        });
    return true;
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
    if (is_ancestor(*self)) return;
    Level& level = levels_[depth_];
    // A subtree that cannot be listed contributes nothing.
    if (auto listed = level.listing.read(fd->get(), scratch_); !listed) {
      note(listed.error());
      return;
    }
    append_directory(entry.view());
    push_level(std::move(*fd), *self, offset);
    keep_to_budget(depth_ - 1);
  }

  void leave() {
    flush_files();
    Level& level = levels_[depth_ - 1];
    if (level.fd) --held_;
    level.fd.reset();
    if (level.frame) stack_.pop_back();
    --depth_;
  }

  // A resource error ends the walk; any other only the part of the tree it was met in.
  void note(const common::FsError& error) {
    if (is_resource_error(error)) stop_with(error);
  }

  void stop_with(const common::FsError& error) {
    if (!fatal_) {
      fatal_ = error;
      if (shared_ != nullptr) shared_->stop = true;
    }
  }

  Mark mark() const { return {out_.records.mark(), out_.splices.size()}; }

  void drop_from(const Mark& mark) {
    flush_files();
    out_.records.drop_from(mark.records);
    auto first = out_.splices.begin() + static_cast<std::ptrdiff_t>(mark.splices);
    std::move(first, out_.splices.end(), std::back_inserter(out_.dropped));
    out_.splices.erase(first, out_.splices.end());
  }

  // Whether the rules pass over `name` in the deepest level.
  bool ignored(std::string_view name, bool is_directory) {
    if (!ignoring_) return false;
    candidate_path_.assign(match_).append(name);
    return is_ignored(*rules_, stack_, candidate_path_, exclude_base_, is_directory);
  }

  // Loads the rules a level just listed brings, where git's rules are asked for.
  void read_rules(Level& level, bool may_be_top) {
    level.frame = false;
    if (rules_ == nullptr || rules_->git == nullptr) return;
    auto frame = directory_frame(*rules_, stack_, level.fd->get(), level.listing, may_be_top, text_,
                                 level.match_size, buffer_);
    if (!frame) {
      // A configuration git refuses ends the run, as it ends git.
      stop_with(frame.error());
    } else if (*frame) {
      stack_.push_back(std::move(**frame));
      level.frame = true;
    }
  }

  const FileId* own_report() const {
    return rules_ != nullptr && rules_->own_report ? &*rules_->own_report : nullptr;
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
        drop_from(level.first);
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

  // Opens relative to the held level `dir`; out of descriptors, gives up the held levels
  // nearest the root but the root and `dir` and tries again, with a budget that small.
  // Out of them still, the walk ends.
  [[nodiscard]] common::FsResult<common::ReadFd> open(std::size_t dir, const char* name,
                                                      int flags) {
    const int at = levels_[dir].fd->get();
    auto fd = common::open_for_reading(at, name, flags);
    while (!fd && is_descriptor_shortage(fd.error())) {
      std::size_t i = 1;
      while (i < depth_ && (i == dir || !levels_[i].fd)) ++i;
      if (i >= depth_) break;  // nothing left to give up
      levels_[i].fd.reset();
      --held_;
      budget_ = std::max<std::size_t>(held_, 1);
      fd = common::open_for_reading(at, name, flags);
    }
    if (!fd) note(fd.error());
    return fd;
  }

  void candidate(const char* name, std::uint8_t file_type) {
    const std::string_view raw = raw_ == text_ ? std::string_view() : std::string_view(raw_);
    if (shared_ != nullptr) {
      if (files_.items.empty()) files_.dir = levels_[depth_ - 1].fd;
      files_.add(name, text_, raw, file_type);
      if (files_.items.size() == kTaskFiles) flush_files();
      return;
    }
    auto fd = open(depth_ - 1, name, 0);
    if (!fd) return;
    if (auto scanned = scan_candidate(fd->get(), buffer_, text_, raw, {markers_, file_type},
                                      out_.records, own_report());
        !scanned) {
      note(scanned.error());
    }
  }

  // Reads the files gathered in the deepest level: a full batch on another thread where
  // one is free, else here. Called before anything else goes into the output.
  void flush_files() {
    if (files_.items.empty()) return;
    const Level& level = levels_[depth_ - 1];
    if (files_.items.size() == kTaskFiles && fits_a_path(level.raw_size) &&
        !shared_->pool.crowded()) {
      // Another thread opens the directory again in its own descriptor table.
      files_.dir.reset();
      files_.dir_path.assign(raw_, 0, level.raw_size);
      files_.device = level.device;
      files_.inode = level.inode;
      auto& splice = out_.splices.emplace_back(out_.records.size(), std::make_unique<Subtree>());
      Subtree* result = splice.subtree.get();
      Shared* shared = shared_;
      const FileMarkers* markers = markers_;
      const FileId* skip = own_report();
      shared_->pool.push(
          [files = std::move(files_), result, shared, markers, skip](Scratch& scratch) mutable {
            result->out.records.draw_from(scratch.texts);
            result->fatal = files.read(result->out.records, scratch.buffer, markers, skip);
            result->out.records.shrink_to_fit();
            if (result->fatal) shared->stop = true;
            shared->records_done(result->out.records);
          });
    } else if (auto fatal = files_.read(out_.records, buffer_, markers_, own_report())) {
      note(*fatal);
    }
    files_ = FileBatch();
  }

  // Files of one directory read as one task, on threads: a wide directory is spread too.
  static constexpr std::size_t kTaskFiles = 64;

  std::size_t budget_;
  const Rules* rules_;
  // Whether any pattern is in force: the rules may carry only the run's own report.
  const bool ignoring_;
  const FileMarkers* markers_;  // null: a plain run's seven
  Shared* shared_;
  Scratch& own_;
  std::string& buffer_;
  std::string& scratch_;  // every getdents64 of the walk
  Output out_;
  std::size_t depth_ = 0;
  std::size_t base_depth_ = 0;  // of this walk's root below the scanned directory
  std::size_t held_ = 0;
  std::vector<Level> levels_;
  std::vector<std::pair<dev_t, ino_t>> ancestors_;  // above this walk's root
  std::vector<Frame> stack_;  // the .gitignore files in force, from above this walk's root
  std::string text_;
  std::string raw_;
  std::size_t root_text_size_ = 0;
  std::string match_;
  std::size_t exclude_base_ = 0;
  std::string candidate_path_;
  std::optional<common::FsError> fatal_;
  FileBatch files_;  // candidates of the deepest level not yet read, on threads
};

}  // namespace

common::FsResult<void> walk_tree(const std::string& dir, std::size_t budget, const Rules* rules,
                                 const FileMarkers* markers, Shared* shared, Scratch& scratch,
                                 RecordList& into) {
  return Walk(budget, rules, markers, shared, scratch).tree(dir, into);
}

}  // namespace notesweep
