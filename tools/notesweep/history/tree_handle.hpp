#pragma once

// What the files that walk the library's trees share; included after <git2.h>.

#include <cstdint>

#include "history/repository.hpp"
#include "history/repository_state.hpp"

namespace notesweep::history {

// A tree owned for the length of a call.
struct TreeHandle {
  git_tree* tree = nullptr;
  TreeHandle() = default;
  TreeHandle(const TreeHandle&) = delete;
  TreeHandle& operator=(const TreeHandle&) = delete;
  ~TreeHandle() { LIBGIT2(git_tree_free)(tree); }
};

// The tree `id` of `repo` into `handle`.
inline GitResult<> lookup_tree(git_repository* repo, const ObjectId& id, TreeHandle& handle) {
  git_oid oid;
  to_oid(id, oid);
  const int code = LIBGIT2(git_tree_lookup)(&handle.tree, repo, &oid);
  if (code != 0) return std::unexpected(last_error(code, id.hex()));
  return {};
}

// What an entry of a tree or of the index is, by its mode.
inline EntryKind kind_of_mode(std::uint32_t mode) {
  switch (mode) {
    case GIT_FILEMODE_BLOB_EXECUTABLE:
      return EntryKind::Executable;
    case GIT_FILEMODE_LINK:
      return EntryKind::Symlink;
    case GIT_FILEMODE_COMMIT:
      return EntryKind::Submodule;
    default:
      return EntryKind::File;
  }
}

}  // namespace notesweep::history
