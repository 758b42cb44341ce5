/*
 * Finds the work tree around a directory and the git directories that belong to it. work_tree_top
 * resolves its path first and hands it to find_repository, which climbs parent by parent and asks
 * repository_at about each level. A level that is no work tree gives nullopt, and the climb goes
 * on.
 */
#include "ignore/repository.hpp"

#include <fcntl.h>

#include <string_view>
#include <utility>

#include "common/fs.hpp"
#include "ignore/git_paths.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kDotGit = ".git";
constexpr std::string_view kGitdirPrefix = "gitdir: ";

}  // namespace

std::optional<Repository> repository_at(const std::string& dir, std::string& buffer) {
  const std::string dot = joined(dir, kDotGit);
  const auto status = common::status_at(AT_FDCWD, dot.c_str());
  if (!status) return std::nullopt;
  std::string git_dir;
  if (status->type == common::FileType::Directory) {
    if (!common::status_at(AT_FDCWD, joined(dot, "HEAD").c_str())) return std::nullopt;
    git_dir = dot;
  } else if (status->type == common::FileType::Regular) {
    auto line = first_line(dot, buffer);
    if (!line || !line->starts_with(kGitdirPrefix)) return std::nullopt;
    auto named = real_path(joined(dir, std::string_view(*line).substr(kGitdirPrefix.size())));
    if (!named) return std::nullopt;
    git_dir = *named;
  } else {
    return std::nullopt;
  }
  git_dir = with_slash(std::move(git_dir));
  // A linked work tree keeps its ignore file and configuration in the common one.
  std::string common = git_dir;
  // Where commondir cannot be read or its path does not resolve, the git directory serves as its
  // own common directory.
  if (auto named = first_line(git_dir + "commondir", buffer)) {
    if (auto real = real_path(joined(git_dir, *named))) common = with_slash(*real);
  }
  return Repository{with_slash(dir), std::move(git_dir), std::move(common)};
}

std::optional<Repository> find_repository(std::string dir, std::string& buffer) {
  const auto start = common::status_at(AT_FDCWD, dir.c_str());
  if (!start) return std::nullopt;
  while (true) {
    if (auto repo = repository_at(dir, buffer)) return repo;
    if (dir == "/") return std::nullopt;
    // `dir` must be absolute, since without a slash the parent would be `dir` itself. From "/a"
    // the slash is at 0, and cutting there would leave an empty path instead of the root.
    const std::size_t slash = dir.rfind('/');
    std::string parent = slash == 0 ? std::string("/") : dir.substr(0, slash);
    const auto above = common::status_at(AT_FDCWD, parent.c_str());
    if (!above || above->device != start->device) return std::nullopt;
    dir = std::move(parent);
  }
}

std::optional<std::string> work_tree_top(const std::string& dir) {
  auto real = real_path(dir);
  if (!real) return std::nullopt;
  std::string buffer;
  auto repo = find_repository(*real, buffer);
  if (!repo) return std::nullopt;
  return repo->top;
}

}  // namespace notesweep
