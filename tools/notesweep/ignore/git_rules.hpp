#pragma once

// The ignore rules git's files give a work tree: info/exclude, core.excludesFile and the
// .gitignore files above a scanned directory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs.hpp"
#include "common/fs_error.hpp"
#include "ignore/git_config.hpp"
#include "ignore/git_paths.hpp"
#include "ignore/ignore_rules.hpp"
#include "ignore/repository.hpp"
#include "ignore/warnings.hpp"

namespace notesweep {

// The rules of one work tree beside its .gitignore files, which those of an enclosing work
// tree stop at.
struct WorkTreeRules {
  explicit WorkTreeRules(bool fold_case)
      : info_exclude(fold_case), excludes_file(fold_case), ignore_case(fold_case) {}
  IgnoreList info_exclude;
  IgnoreList excludes_file;
  bool ignore_case;
  std::string top;  // absolute, ending in "/"
  // The submodules its index records (read where a .gitmodules says there are any), below
  // the top, sorted (folded under core.ignoreCase): one that is not checked out is a folder
  // git lists nothing in.
  std::vector<std::string> submodules;

  bool is_submodule(std::string_view below) const;
};

// A pattern file of this size or more is skipped, as git skips it.
inline constexpr std::uint64_t kMaxPatternFile = 100 * 1024 * 1024;

// The rules of `repo`'s work tree. Only running out of descriptors or memory, or a
// configuration git refuses, is an error: an ignore file that cannot be read holds no rules.
[[nodiscard]] common::FsResult<std::shared_ptr<const WorkTreeRules>> work_tree_rules(
    const Repository& repo, const GitEnvironment& env, std::string& buffer, Warnings* warnings);

// The patterns of one file read from `path` relative to `dir` (AT_FDCWD or a directory open)
// into `list`; `in_tree` refuses a symbolic link. A file over kMaxPatternFile or a link
// refused is told to `warnings` (where not null) under the name `shown`. A byte-order mark
// is passed over.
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

}  // namespace notesweep
