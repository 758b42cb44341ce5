#pragma once

// Which deleted file an added one was renamed from, paired as git's blame pairs them: the
// same content first, then a file of the same name alike enough, then the most alike.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/repository.hpp"

namespace notesweep::history {

// How much of the larger of two contents the smaller holds, in git's measure: spans of
// bytes up to a line feed (at most 64) compared by hash, 0 to kFullScore.
constexpr int kFullScore = 60000;
int similarity(std::string_view source, std::string_view destination);

struct RenameSource {
  std::string path;
  ObjectId blob;
};

// The file of `parent_tree` that `path` (with `blob`, a regular file) was renamed from,
// given the paths that changed from `parent_tree` to the tree that holds it; nothing where
// the path is not new there or no deleted file is alike enough.
GitResult<std::optional<RenameSource>> renamed_from(const Repository& repo,
                                                    const ObjectId& parent_tree,
                                                    const std::vector<ChangedPath>& changed,
                                                    const std::string& path, const ObjectId& blob);

}  // namespace notesweep::history
