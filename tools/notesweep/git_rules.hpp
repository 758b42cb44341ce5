#pragma once

// The ignore files of the git work tree around a scanned directory.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/fs_error.hpp"
#include "ignore_rules.hpp"

namespace notesweep {

struct GitRules {
  // The scanned directory's path below the top of the work tree: "" or names ending in "/".
  std::string prefix;
  // The .gitignore files from the top down to the directory's parent, each with the length
  // of `prefix` at its own directory.
  std::vector<std::pair<IgnoreList, std::size_t>> above;
  // Relative to the top, after every .gitignore and in this order.
  IgnoreList info_exclude;
  IgnoreList excludes_file;
};

// The rules around `dir`; nothing where it lies in no work tree. Only running out of
// descriptors or memory is an error: an ignore file that cannot be read holds no rules.
[[nodiscard]] common::FsResult<std::optional<GitRules>> git_rules_for(const std::string& dir);

}  // namespace notesweep
