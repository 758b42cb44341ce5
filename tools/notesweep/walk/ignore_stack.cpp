/*
 * Decides whether the walk passes over an entry, and builds the frames that decision rests on.
 * directory_frame inspects a directory's listing and returns a frame if the directory is the top
 * of a work tree, has .gitignore patterns or is a submodule not checked out. is_ignored then asks
 * the exclude lines first and the frames from the nearest outwards. The frames must therefore be
 * ordered outermost first.
 */
#include "walk/ignore_stack.hpp"

#include <unistd.h>

#include <optional>

#include "scan/file_markers.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kGitignore = ".gitignore";
constexpr std::string_view kDotGit = ".git";

// The absolute path of the directory open at `dir`.
std::optional<std::string> path_of(int dir) {
  // The calling thread's table: a worker's descriptors are not the process's.
  const std::string link = "/proc/thread-self/fd/" + std::to_string(dir);
  std::string path(4096, '\0');
  const ssize_t size = ::readlink(link.c_str(), path.data(), path.size());
  // readlink neither adds a terminator nor reports truncation, so a result that fills the whole
  // buffer is treated as cut off.
  if (size <= 0 || static_cast<std::size_t>(size) == path.size() || path[0] != '/') {
    return std::nullopt;
  }
  path.resize(static_cast<std::size_t>(size));
  return path;
}

// A list that passes over whatever is in its directory.
std::shared_ptr<const IgnoreList> everything() {
  // Built on first use and then shared; a local static is initialised once even when several
  // threads arrive together.
  static const auto all = [] {
    auto list = std::make_shared<IgnoreList>();
    list->add_line("*");
    return std::shared_ptr<const IgnoreList>(std::move(list));
  }();
  return all;
}

// Whether the directory open at `dir` is a submodule of the work tree around it that is
// not checked out: git lists nothing in one.
bool in_submodule_not_checked_out(std::span<const Frame> frames, int dir) {
  const Frame* tree = nullptr;
  for (auto it = frames.rbegin(); tree == nullptr && it != frames.rend(); ++it) {
    if (it->tree) tree = &*it;
  }
  if (tree == nullptr || tree->tree->submodules.empty()) return false;
  const auto path = path_of(dir);
  const std::string& top = tree->tree->top;
  // Without a path under the top the answer is no, and the directory keeps its ordinary rules.
  if (!path || !path->starts_with(top)) return false;
  return tree->tree->is_submodule(std::string_view(*path).substr(top.size()));
}

}  // namespace

bool is_ignored(const Rules& rules, std::span<const Frame> frames, std::string_view path,
                std::size_t exclude_base, bool is_directory) {
  // A decision either way ends the search, so an exclude line that re-includes an entry also
  // overrides git's rules.
  if (auto decided = rules.excludes->decide(path.substr(exclude_base), is_directory)) {
    return *decided;
  }
  if (rules.git == nullptr) return false;
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    // Patterns see the path relative to their own directory: "a/b/c.rs" with match_size 2 becomes
    // "b/c.rs".
    const std::string_view below = path.substr(it->match_size);
    if (it->list) {
      if (auto decided = it->list->decide(below, is_directory)) return *decided;
    }
    if (it->tree) {
      if (auto decided = it->tree->info_exclude.decide(below, is_directory)) return *decided;
      // Returns even when nothing matched, so frames outside this work tree have no say inside it.
      return it->tree->excludes_file.decide(below, is_directory).value_or(false);
    }
  }
  return false;
}

common::FsResult<std::optional<Frame>> directory_frame(
    const Rules& rules, std::span<const Frame> frames, int dir, const common::Listing& listing,
    bool may_be_top, std::string_view shown, std::size_t match_size, std::string& buffer) {
  if (rules.git == nullptr) return std::nullopt;
  bool has_gitignore = false;
  bool has_dot_git = false;
  for (std::size_t offset = 0, next = 0; offset < listing.size(); offset = next) {
    const std::string_view name = listing.at(offset, next).view();
    has_gitignore |= name == kGitignore;
    has_dot_git |= name == kDotGit;
  }
  Frame frame{nullptr, match_size, nullptr};
  if (may_be_top && has_dot_git) {
    if (auto path = path_of(dir)) {
      // A .git entry that yields no repository leaves the directory an ordinary one under the
      // frames around it.
      if (auto repo = repository_at(*path, buffer)) {
        auto tree = work_tree_rules(*repo, rules.git->environment, buffer, &rules.git->warnings);
        if (!tree) return std::unexpected(tree.error());
        frame.tree = std::move(*tree);
        rules.git->met_work_tree.store(true, std::memory_order_relaxed);
      }
    }
  }
  // Outside every work tree a .gitignore means nothing.
  if (!frame.tree && frames.empty()) return std::nullopt;
  // This returns before the .gitignore is read, as the list that matches everything takes its
  // place.
  if (!frame.tree && !has_dot_git && in_submodule_not_checked_out(frames, dir)) {
    frame.list = everything();
    return frame;
  }
  if (has_gitignore) {
    // Case handling comes from the work tree in force: this directory's own if it is a top, else
    // the nearest among the frames.
    const Frame* top = &frame;
    for (auto it = frames.rbegin(); !top->tree && it != frames.rend(); ++it) top = &*it;
    auto list = std::make_shared<IgnoreList>(top->tree && top->tree->ignore_case);
    std::string name(shown);
    name.append("/").append(kGitignore);
    // data() can serve as a C string here because kGitignore views a whole literal.
    if (auto added = add_pattern_file(*list, dir, kGitignore.data(), true, name, buffer,
                                      &rules.git->warnings);
        !added) {
      return std::unexpected(added.error());
    }
    if (!list->empty()) frame.list = std::move(list);
  }
  if (!frame.list && !frame.tree) return std::nullopt;
  return frame;
}

}  // namespace notesweep
