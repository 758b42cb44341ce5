#pragma once

// git's work trees and their git directories, found as git finds them.

#include <optional>
#include <string>

namespace notesweep {

// A work tree and its git directories, absolute, each ending in "/".
struct Repository {
  std::string top;
  std::string git_dir;     // HEAD and config.worktree
  std::string common_dir;  // info/exclude and config
};

// The repository whose work tree's top is the absolute directory `dir`: where it holds a
// ".git" directory with a HEAD, or a ".git" file naming the git directory.
std::optional<Repository> repository_at(const std::string& dir, std::string& buffer);

// The nearest work tree at `dir` (absolute, real) or above it, within its file system.
std::optional<Repository> find_repository(std::string dir, std::string& buffer);

// The top of the work tree that holds `dir` (absolute, ending in "/"); nothing where none.
std::optional<std::string> work_tree_top(const std::string& dir);

}  // namespace notesweep
