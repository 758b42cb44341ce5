#include <algorithm>
#include <array>
#include <cstring>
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

// Walks one tree, reusing one read buffer for every file.
class Walk {
 public:
  FsResult<std::vector<TodoInfo>> directory(const std::string& dir, const std::string& dir_text) {
    // A directory already on the walk path is reached again through a link: a cycle.
    auto self = common::file_status(dir);
    if (self && std::ranges::any_of(ancestors_, [&](const common::FileStatus& a) {
          return a.device == self->device && a.inode == self->inode;
        })) {
      return std::vector<TodoInfo>{};
    }
    auto entries = common::list_directory(dir);
    if (!entries) return std::unexpected(entries.error());
    if (self) ancestors_.push_back(*self);

    std::vector<TodoInfo> records;
    for (const common::DirEntry& entry : *entries) {
      std::string path = dir + "/" + entry.name;
      common::FileType type = type_of(path, entry.type);
      if (type == common::FileType::Directory) {
        if (std::ranges::find(kSkippedDirectories, entry.name) != kSkippedDirectories.end()) {
          continue;
        }
        if (auto sub = directory(path, dir_text + "/" + common::lossy_utf8(entry.name))) {
          std::ranges::move(*sub, std::back_inserter(records));
        }
      } else if (type == common::FileType::Regular) {
        if (!is_scanned_extension(entry.name)) continue;
        std::string path_text = dir_text + "/" + common::lossy_utf8(entry.name);
        if (is_excluded(path_text)) continue;
        // An unreadable file contributes nothing.
        (void)file(path, path_text, records);
      }
    }
    if (self) ancestors_.pop_back();
    return records;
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
  return Walk().directory(dir, common::lossy_utf8(dir));
}

FsResult<std::vector<TodoInfo>> TodoScanner::scan_file(const std::string& path) const {
  std::vector<TodoInfo> records;
  if (auto read = Walk().file(path, common::lossy_utf8(path), records); !read) {
    return std::unexpected(read.error());
  }
  return records;
}

}  // namespace notesweep
