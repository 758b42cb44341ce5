#pragma once

// The ignore rules in force at a directory of the walk: the command line's first, then each
// .gitignore from the nearest directory up to the top of its work tree, then that work
// tree's own files. A work tree met in the walk starts rules of its own, and those of the
// tree around it stop at its top, as git's do.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs.hpp"
#include "common/fs_error.hpp"
#include "ignore/git_rules.hpp"
#include "ignore/ignore_rules.hpp"
#include "scan/file_markers.hpp"

namespace notesweep {

// What git's rules need through a whole run, shared by every walk and thread.
struct GitScan {
  GitEnvironment environment;
  Warnings warnings;
  std::atomic<bool> met_work_tree{false};
};

// A directory on the way down that brings rules: its .gitignore, and where it is the top of
// a work tree, that tree's rules, which the search for a decision ends at.
struct Frame {
  std::shared_ptr<const IgnoreList> list;  // null where it has none
  std::size_t match_size;                  // the length of the match path at it
  std::shared_ptr<const WorkTreeRules> tree;
};

// What one scanned directory passes over besides the walk's fixed rules.
struct Rules {
  const IgnoreList* excludes = nullptr;
  // Null without --gitignore.
  GitScan* git = nullptr;
  // Where the scanned directory lies in a work tree: its path below the top ("" or names
  // ending in "/"), and the frames from the top down to its parent, the top's first.
  std::string prefix;
  std::vector<Frame> above;
  // The run's own report (device, inode), passed over whatever its name.
  std::optional<FileId> own_report;
};

// Whether the rules pass over the entry whose match path (from the top of the outermost work
// tree, or from the scanned directory outside one) is `path`. `frames` are the frames in
// force, the nearest last; `exclude_base` is where the scanned directory's part of `path`
// begins, which --exclude sees.
bool is_ignored(const Rules& rules, std::span<const Frame> frames, std::string_view path,
                std::size_t exclude_base, bool is_directory);

// The frame the directory open at `dir`, listed in `listing`, brings, where git's rules are
// asked for: with `may_be_top`, a ".git" of its own makes it the top of a work tree; else,
// inside a work tree (`frames` not empty), its .gitignore. `shown` is the directory's path
// as the report spells it, for a warning; `match_size` the length of its match path. Only a
// resource error is returned: a .gitignore that cannot be read holds no rules.
[[nodiscard]] common::FsResult<std::optional<Frame>> directory_frame(
    const Rules& rules, std::span<const Frame> frames, int dir, const common::Listing& listing,
    bool may_be_top, std::string_view shown, std::size_t match_size, std::string& buffer);

}  // namespace notesweep
