#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/fs.hpp"
#include "common/text.hpp"
#include "notesweep.hpp"

namespace notesweep {

namespace {

constexpr std::array<std::string_view, 2> kSkippedDirectories = {"target", ".git"};
constexpr std::array<std::string_view, 2> kScannedExtensions = {"rs", "md"};
constexpr std::array<std::string_view, 4> kExcludedFragments = {"examples/", "test_", "TODO_",
                                                                "FRONTEND_CODEGEN.md"};

bool is_scanned_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A name whose only dot is its first character has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = name.substr(dot + 1);
  return std::ranges::find(kScannedExtensions, extension) != kScannedExtensions.end();
}

bool is_excluded(std::string_view path_text) {
  return std::ranges::any_of(kExcludedFragments,
                             [&](std::string_view f) { return common::contains(path_text, f); });
}

// The text of a name as part of a path: invalid bytes become U+FFFD.
void append_name(std::string& text, std::string_view name) {
  text.push_back('/');
  if (common::is_valid_utf8(name)) {
    text.append(name);
  } else {
    text.append(common::lossy_utf8(name));
  }
}

// Walks one tree, reusing one read buffer for every file and one path for every entry.
class Walk {
 public:
  // Appends the records of the tree below `path`, whose text is `text`; both hold the same
  // on return. On an error nothing of this tree is appended.
  FsResult<void> directory(std::string& path, std::string& text, std::vector<TodoInfo>& out) {
    std::optional<common::FileStatus> self;
    auto entries = common::list_directory(path, &self);
    if (!entries) return std::unexpected(entries.error());
    // A directory already on the walk path is reached again through a link: a cycle.
    if (self && std::ranges::any_of(ancestors_, [&](const common::FileStatus& a) {
          return a.device == self->device && a.inode == self->inode;
        })) {
      return {};
    }
    if (self) ancestors_.push_back(*self);

    const std::size_t path_size = path.size();
    const std::size_t text_size = text.size();
    for (const common::DirEntry& entry : *entries) {
      path.append("/").append(entry.name);
      common::FileType type = type_of(path, entry.type);
      if (type == common::FileType::Directory) {
        if (std::ranges::find(kSkippedDirectories, entry.name) == kSkippedDirectories.end()) {
          append_name(text, entry.name);
          // A subtree that fails contributes nothing, not even what it found before.
          const std::size_t before = out.size();
          if (!directory(path, text, out)) out.erase(out.begin() + before, out.end());
        }
      } else if (type == common::FileType::Regular && is_scanned_extension(entry.name)) {
        append_name(text, entry.name);
        // An unreadable file contributes nothing.
        if (!is_excluded(text)) (void)candidate(path, text, out);
      }
      path.resize(path_size);
      text.resize(text_size);
    }
    if (self) ancestors_.pop_back();
    return {};
  }

  // A file that yields no records need not be shown to be UTF-8, as one that is not yields
  // none: only files with markers are checked, after the scan.
  FsResult<void> candidate(const std::string& path, const std::string& text,
                           std::vector<TodoInfo>& out) {
    if (auto read = common::read_file(path, buffer_); !read) return read;
    const std::size_t before = out.size();
    scan_text(buffer_, text, out);
    if (out.size() != before && !common::is_valid_utf8(buffer_)) {
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
      return std::unexpected(common::FsError::invalid_utf8());
    }
    return {};
  }

  FsResult<void> file(const std::string& path, const std::string& path_text,
                      std::vector<TodoInfo>& out) {
    if (auto read = common::read_utf8_file(path, buffer_); !read) return read;
    scan_text(buffer_, path_text, out);
    return {};
  }

 private:
  static common::FileType type_of(const std::string& path, common::EntryType listed) {
    switch (listed) {
      case common::EntryType::Directory:
        return common::FileType::Directory;
      case common::EntryType::Regular:
        return common::FileType::Regular;
      case common::EntryType::Other:
        return common::FileType::Other;
      case common::EntryType::Symlink:
      case common::EntryType::Unknown:
        break;
    }
    auto status = common::file_status(path);
    return status ? status->type : common::FileType::Other;
  }

  std::string buffer_;
  std::vector<common::FileStatus> ancestors_;
};

}  // namespace

FsResult<std::vector<TodoInfo>> TodoScanner::scan_directory(const std::string& dir) const {
  std::string path = dir;
  std::string text = common::lossy_utf8(dir);
  std::vector<TodoInfo> records;
  if (auto walked = Walk().directory(path, text, records); !walked) {
    return std::unexpected(walked.error());
  }
  return records;
}

FsResult<std::vector<TodoInfo>> TodoScanner::scan_file(const std::string& path) const {
  std::vector<TodoInfo> records;
  if (auto read = Walk().file(path, common::lossy_utf8(path), records); !read) {
    return std::unexpected(read.error());
  }
  return records;
}

}  // namespace notesweep
