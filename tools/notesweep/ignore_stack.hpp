#pragma once

// The ignore rules in force at a directory of the walk: the command line's first, then each
// .gitignore from the nearest directory up, then the repository's own files.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/fs.hpp"
#include "common/fs_error.hpp"
#include "git_rules.hpp"
#include "ignore_rules.hpp"

namespace notesweep {

// What one scanned directory passes over besides the walk's fixed rules.
struct Rules {
  const IgnoreList* excludes = nullptr;
  std::optional<GitRules> git;
};

// A .gitignore of a directory on the way down, with the length of the match path at it.
struct Frame {
  std::shared_ptr<const IgnoreList> list;
  std::size_t match_size;
};

// Whether the rules pass over the entry whose match path (from the top of the work tree, or
// from the scanned directory outside one) is `path`. `frames` are the .gitignore files in
// force, the nearest last; `exclude_base` is where the scanned directory's part of `path`
// begins, which --exclude sees.
bool is_ignored(const Rules& rules, std::span<const Frame> frames, std::string_view path,
                std::size_t exclude_base, bool is_directory);

// The .gitignore of the directory open at `dir`, listed in `listing`, where git's rules are
// asked for; null where it has none or one without patterns. Only a resource error is
// returned: a .gitignore that cannot be read holds no rules.
[[nodiscard]] common::FsResult<std::shared_ptr<const IgnoreList>> read_gitignore(
    int dir, const common::Listing& listing, std::string& buffer);

}  // namespace notesweep
