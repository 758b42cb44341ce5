#include "todo_scanner.hpp"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "notesweep.hpp"
#include "walk_rules.hpp"

namespace notesweep {

namespace {

using common::EntryType;
using common::FileType;

bool needs_replacing(unsigned char c) { return c < 0x20 || c >= 0x80; }

// One directory on the way from the root to the entry being looked at.
struct Level {
  common::Listing listing;
  std::size_t next = 0;  // offset of the next entry in `listing`
  common::ReadFd fd;     // invalid while given up to the budget
  dev_t device = 0;
  ino_t inode = 0;
  std::size_t name = 0;       // offset of this directory's entry in its parent's listing
  std::size_t text_size = 0;  // the path text up to and with this directory
  std::size_t first_record = 0;
};

// Walks one tree by directory descriptor, one name resolved per open, so that no path
// grows with the depth; reuses one read buffer for every file and one listing per depth.
class Walk {
 public:
  explicit Walk(std::size_t budget) : budget_(std::max<std::size_t>(budget, 1)) {}

  [[nodiscard]] FsResult<void> tree(const std::string& dir, std::string& text,
                                    std::vector<TodoInfo>& out) {
    levels_.resize(1);
    auto fd = open(kWorkingDirectory, dir.c_str(), O_DIRECTORY);
    if (!fd) return std::unexpected(fd.error());
    auto self = common::status_of(fd->get());
    if (!self) return std::unexpected(self.error());
    Level& root = levels_[0];
    if (auto listed = root.listing.read(fd->get(), scratch_); !listed) return listed;
    root.next = 0;
    root.fd = std::move(*fd);
    root.device = self->device;
    root.inode = self->inode;
    root.text_size = text.size();
    root.first_record = out.size();
    depth_ = 1;
    held_ = 1;
    const std::size_t text_size = text.size();
    while (depth_ > 0) step(text, out);
    text.resize(text_size);
    return {};
  }

  [[nodiscard]] FsResult<void> file(const std::string& path, const std::string& path_text,
                                    std::vector<TodoInfo>& out) {
    if (auto read = common::read_utf8_file(path, buffer_); !read) return read;
    scan_text(buffer_, path_text, out);
    return {};
  }

 private:
  // Looks at the next entry of the deepest level, or leaves that level when it has none.
  void step(std::string& text, std::vector<TodoInfo>& out) {
    Level& level = levels_[depth_ - 1];
    text.resize(level.text_size);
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
        if (!reach(out)) return;
        auto status = common::status_at(levels_[depth_ - 1].fd.get(), entry.name);
        if (!status) return;
        type = status->type;
        break;
      }
    }
    if (type == FileType::Directory) {
      if (!is_skipped_directory(entry.view()) && reach(out)) enter(offset, text, out);
    } else if (type == FileType::Regular && is_scanned_extension(entry.view())) {
      text.push_back('/');
      append_path_text(text, entry.view());
      if (!is_excluded(text) && reach(out)) candidate(entry.name, text, out);
    }
  }

  void enter(std::size_t offset, std::string& text, std::vector<TodoInfo>& out) {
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
    if (!level.listing.read(fd->get(), scratch_)) return;
    text.push_back('/');
    append_path_text(text, entry.view());
    level.next = 0;
    level.fd = std::move(*fd);
    level.device = self->device;
    level.inode = self->inode;
    level.name = offset;
    level.text_size = text.size();
    level.first_record = out.size();
    ++depth_;
    ++held_;
    keep_to_budget(depth_ - 1);
  }

  void leave() {
    Level& level = levels_[depth_ - 1];
    if (level.fd.valid()) --held_;
    level.fd.reset();
    --depth_;
  }

  // Makes sure the deepest level holds its descriptor, opening the levels below the
  // nearest held one again; each must be the directory it was. Where one cannot be, that
  // level and every deeper one are given up as if they could not be listed.
  bool reach(std::vector<TodoInfo>& out) {
    const std::size_t top = depth_ - 1;
    if (levels_[top].fd.valid()) return true;
    std::size_t held = top;
    while (!levels_[held].fd.valid()) --held;  // the root is always held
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
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(level.first_record), out.end());
        while (depth_ > i) leave();
        return false;
      }
      level.fd = std::move(*fd);
      ++held_;
      keep_to_budget(i);
    }
    return true;
  }

  // Gives up descriptors of the levels nearest the root but the root itself until the
  // budget holds, never that of level `keep`.
  void keep_to_budget(std::size_t keep) {
    for (std::size_t i = 1; held_ > budget_ && i < depth_; ++i) {
      if (i != keep && levels_[i].fd.valid()) {
        levels_[i].fd.reset();
        --held_;
      }
    }
  }

  // Opens relative to the held level `dir`; out of descriptors, gives up the held levels
  // nearest the root but the root and `dir` and tries again, with a budget that small.
  [[nodiscard]] common::FsResult<common::ReadFd> open(std::size_t dir, const char* name,
                                                      int flags) {
    const int at = dir == kWorkingDirectory ? AT_FDCWD : levels_[dir].fd.get();
    auto fd = common::open_for_reading(at, name, flags);
    while (!fd && (fd.error() == common::FsError::os(EMFILE) ||
                   fd.error() == common::FsError::os(ENFILE))) {
      std::size_t i = 1;
      while (i < depth_ && (i == dir || !levels_[i].fd.valid())) ++i;
      if (i >= depth_) break;  // nothing left to give up
      levels_[i].fd.reset();
      --held_;
      budget_ = std::max<std::size_t>(held_, 1);
      fd = common::open_for_reading(at, name, flags);
    }
    return fd;
  }

  // An unreadable file contributes nothing. A file that yields no records need not be
  // shown to be regular or UTF-8, as one that is neither yields none: only files with
  // markers are checked, after the scan. A FIFO swapped in after the listing reads as
  // empty or EAGAIN without blocking; a device as large as the buffer fails the read.
  void candidate(const char* name, const std::string& text, std::vector<TodoInfo>& out) {
    auto fd = open(depth_ - 1, name, 0);
    if (!fd) return;
    if (!common::read_open_file(fd->get(), buffer_, 0, std::nullopt)) return;
    const std::size_t before = out.size();
    scan_text(buffer_, text, out);
    if (out.size() == before) return;
    auto status = common::status_of(fd->get());
    if (!status || status->type != FileType::Regular || !common::is_valid_utf8(buffer_)) {
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
    }
  }

  static constexpr std::size_t kWorkingDirectory = static_cast<std::size_t>(-1);

  std::size_t budget_;
  std::size_t depth_ = 0;
  std::size_t held_ = 0;
  std::vector<Level> levels_;
  std::string buffer_;
  std::string scratch_;  // every getdents64 of the walk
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

FsResult<std::vector<TodoInfo>> scan_tree(const std::string& dir, std::size_t descriptor_budget) {
  std::string text;
  append_path_text(text, dir);
  std::vector<TodoInfo> records;
  if (auto walked = Walk(descriptor_budget).tree(dir, text, records); !walked) {
    return std::unexpected(walked.error());
  }
  return records;
}

FsResult<std::vector<TodoInfo>> TodoScanner::scan_directory(const std::string& dir) const {
  return scan_tree(dir, default_descriptor_budget());
}

FsResult<std::vector<TodoInfo>> TodoScanner::scan_file(const std::string& path) const {
  std::vector<TodoInfo> records;
  std::string text;
  append_path_text(text, path);
  if (auto read = Walk(1).file(path, text, records); !read) {
    return std::unexpected(read.error());
  }
  return records;
}

}  // namespace notesweep
