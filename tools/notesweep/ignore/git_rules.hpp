#pragma once

// git's repositories and configuration as far as they decide what is ignored, read as git
// reads them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs.hpp"
#include "common/fs_error.hpp"
#include "ignore/ignore_rules.hpp"

namespace notesweep {

// The variables that decide which configuration files git reads; empty is unset.
struct GitEnvironment {
  std::string home;
  std::string xdg_config_home;
  std::optional<std::string> config_global;  // GIT_CONFIG_GLOBAL: the one global file
  std::optional<std::string> config_system;  // GIT_CONFIG_SYSTEM: the system file
  bool no_system = false;                    // GIT_CONFIG_NOSYSTEM

  static GitEnvironment of_process();
};

// A work tree and its git directories, absolute, each ending in "/".
struct Repository {
  std::string top;
  std::string git_dir;     // HEAD and config.worktree
  std::string common_dir;  // info/exclude and config
};

// The repository whose work tree's top is the absolute directory `dir`: where it holds a
// ".git" directory with a HEAD, or a ".git" file naming the git directory.
std::optional<Repository> repository_at(const std::string& dir, std::string& buffer);

// A value as a configuration file gives it; `implicit` for a name without "=", which is
// true to git.
struct ConfigValue {
  std::string text;
  bool implicit = false;
};

// The last value of `key` ("core.excludesfile", "section.Sub.name") in every file git
// reads for `repo`, in git's order (system, global, the repository's), includes followed
// where they are written; nothing where none sets it.
std::optional<ConfigValue> config_get(const Repository& repo, const GitEnvironment& env,
                                      std::string_view key);

// What the configuration says of ignoring.
struct IgnoreConfig {
  std::string excludes_file;  // the file to read, absolute; empty for none
  bool ignore_case = false;
};
IgnoreConfig read_ignore_config(const Repository& repo, const GitEnvironment& env);

// The rules of one work tree beside its .gitignore files, which those of an enclosing work
// tree stop at.
struct WorkTreeRules {
  explicit WorkTreeRules(bool fold_case)
      : info_exclude(fold_case), excludes_file(fold_case), ignore_case(fold_case) {}
  IgnoreList info_exclude;
  IgnoreList excludes_file;
  bool ignore_case;
};

// Lines for standard error from every thread of a run, given out in one order whatever
// the threads did.
class Warnings {
 public:
  void add(std::string line);
  // Sorted, each once.
  std::vector<std::string> take();

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A pattern file over this size is skipped, as git skips it.
inline constexpr std::uint64_t kMaxPatternFile = 100 * 1024 * 1024;

// The warning for a pattern file passed over: too large, or an in-tree link.
std::string too_large_warning(std::string_view shown);
std::string symlink_warning(std::string_view shown);

// The rules of `repo`'s work tree. Only running out of descriptors or memory is an error:
// a file that cannot be read holds no rules.
[[nodiscard]] common::FsResult<std::shared_ptr<const WorkTreeRules>> work_tree_rules(
    const Repository& repo, const GitEnvironment& env, std::string& buffer, Warnings* warnings);

// The patterns of one file read from `path` relative to `dir` (AT_FDCWD or a directory open)
// into `list`; `in_tree` refuses a symbolic link. A file over kMaxPatternFile or a link
// refused is told to `warnings` (where not null) under the name `shown`.
[[nodiscard]] common::FsResult<void> add_pattern_file(IgnoreList& list, int dir, const char* path,
                                                      bool in_tree, std::string_view shown,
                                                      std::string& buffer, Warnings* warnings);

struct GitRules {
  // The scanned directory's path below the top of the work tree: "" or names ending in "/".
  std::string prefix;
  // The .gitignore files from the top down to the directory's parent, each with the length
  // of `prefix` at its own directory.
  std::vector<std::pair<IgnoreList, std::size_t>> above;
  std::shared_ptr<const WorkTreeRules> tree;
};

// The rules around `dir`; nothing where it lies in no work tree. Only running out of
// descriptors or memory is an error: an ignore file that cannot be read holds no rules.
[[nodiscard]] common::FsResult<std::optional<GitRules>> git_rules_for(const std::string& dir,
                                                                      const GitEnvironment& env,
                                                                      Warnings* warnings = nullptr);

// The top of the work tree that holds `dir` (absolute, ending in "/"); nothing where none.
std::optional<std::string> work_tree_top(const std::string& dir);

// `path` as an absolute path through no symbolic link; none where it cannot be had (errno
// says why).
std::optional<std::string> real_path(const std::string& path);

}  // namespace notesweep
