/*
 * Decides whether a path is ignored by asking lists of patterns in order of precedence, and loads
 * a directory's .gitignore into such a list. The first list with a matching pattern settles the
 * answer, even when that pattern takes the path back.
 */
#include "ignore_stack.hpp"

#include <optional>

#include "file_scan.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kGitignore = ".gitignore";

}  // namespace

bool is_ignored(const Rules& rules, std::span<const Frame> frames, std::string_view path,
                std::size_t exclude_base, bool is_directory) {
  if (auto decided = rules.excludes->decide(path.substr(exclude_base), is_directory)) {
    return *decided;
  }
  // Without git rules, the excludes are the sole source asked.
  if (!rules.git) return false;
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    // Each list sees the path relative to its own directory, so `match_size` bytes are cut from
    // the front.
    if (auto decided = it->list->decide(path.substr(it->match_size), is_directory)) {
      return *decided;
    }
  }
  const GitRules& git = *rules.git;
  for (auto it = git.above.rbegin(); it != git.above.rend(); ++it) {
    if (auto decided = it->first.decide(path.substr(it->second), is_directory)) return *decided;
  }
  if (auto decided = git.info_exclude.decide(path, is_directory)) return *decided;
  return git.excludes_file.decide(path, is_directory).value_or(false);
}

common::FsResult<std::shared_ptr<const IgnoreList>> read_gitignore(int dir,
                                                                   const common::Listing& listing,
                                                                   std::string& buffer) {
  for (std::size_t offset = 0, next = 0; offset < listing.size(); offset = next) {
    if (listing.at(offset, next).view() != kGitignore) continue;
    auto fd = common::open_for_reading(dir, kGitignore.data());
    if (!fd) {
      // Resource errors go to the caller; other failures count as having no .gitignore.
      if (is_resource_error(fd.error())) return std::unexpected(fd.error());
      return nullptr;
    }
    if (auto read = common::read_open_file(fd->get(), buffer, 0, std::nullopt); !read) {
      if (is_resource_error(read.error())) return std::unexpected(read.error());
      return nullptr;
    }
    auto list = std::make_shared<IgnoreList>();
    list->add_file(buffer);
    // A file of comments and blank lines gives null too, so a returned list holds at least one
    // pattern.
    if (list->empty()) return nullptr;
    return list;
  }
  return nullptr;
}

}  // namespace notesweep
