// Given paths of two trees compared, reading only the directories on their way that differ.

#include <git2.h>

#include "history/repository.hpp"
#include "history/repository_state.hpp"
#include "history/tree_handle.hpp"

namespace notesweep::history {

namespace {

// Walks both trees side by side, one directory level per call of run, and writes the answer for
// paths[i] to out[i], so `out` must already be as long as `paths`. Paths that share a directory
// are best kept next to each other: a directory met again later is looked up again.
struct PathCompare {
  git_repository* repo;
  const std::vector<std::string_view>& paths;
  std::vector<Repository::PathInOld>& out;

  // An entry that is missing or not a directory is no error: `into` keeps its null tree, which the
  // caller has to test for.
  GitResult<> subtree(const git_tree_entry* entry, TreeHandle& into) {
    if (entry == nullptr || LIBGIT2(git_tree_entry_type)(entry) != GIT_OBJECT_TREE) return {};
    const int code = LIBGIT2(git_tree_lookup)(&into.tree, repo, LIBGIT2(git_tree_entry_id)(entry));
    if (code != 0)
      return std::unexpected(last_error(code, to_id(*LIBGIT2(git_tree_entry_id)(entry)).hex()));
    return {};
  }

  // Paths [begin, end) below the directory of `depth` bytes, whose trees are `old_tree`
  // (null where the old side has none) and `new_tree`.
  GitResult<> run(git_tree* old_tree, git_tree* new_tree, std::size_t depth, std::size_t begin,
                  std::size_t end) {
    std::string name;
    for (std::size_t i = begin; i < end;) {
      const std::string_view rest = paths[i].substr(depth);
      const std::size_t slash = rest.find('/');
      name.assign(rest.substr(0, slash));
      std::size_t group_end = i + 1;
      if (slash != std::string_view::npos) {
        // The slash stays in the prefix so that "src/ab" does not join the group of "src/a/". With
        // depth 4 and "src/a/b.c", rest is "a/b.c", slash is 1, and the prefix is the first 4 + 1
        // + 1 = 6 bytes, which is also the depth of the next level.
        const std::string_view dir = paths[i].substr(0, depth + slash + 1);
        while (group_end < end && paths[group_end].starts_with(dir)) ++group_end;
      }
      const git_tree_entry* old_entry =
          old_tree == nullptr ? nullptr : LIBGIT2(git_tree_entry_byname)(old_tree, name.c_str());
      const git_tree_entry* new_entry = LIBGIT2(git_tree_entry_byname)(new_tree, name.c_str());
      // A name missing on either side, or on both, does not count as the same. Ids are compared,
      // not modes.
      const bool same = old_entry != nullptr && new_entry != nullptr &&
                        LIBGIT2(git_oid_equal)(LIBGIT2(git_tree_entry_id)(old_entry),
                                               LIBGIT2(git_tree_entry_id)(new_entry));
      if (slash == std::string_view::npos) {
        out[i] = {same, std::nullopt};
        if (old_entry != nullptr && LIBGIT2(git_tree_entry_type)(old_entry) != GIT_OBJECT_TREE) {
          const git_filemode_t mode = LIBGIT2(git_tree_entry_filemode)(old_entry);
          out[i].entry = TreeEntry{paths[i], kind_of_mode(mode), static_cast<std::uint32_t>(mode),
                                   to_id(*LIBGIT2(git_tree_entry_id)(old_entry))};
        }
      } else if (same) {
        // Equal ids mean equal contents all the way down, so neither subtree is read. These paths
        // get no entry, even where the old side has one.
        for (std::size_t j = i; j < group_end; ++j) out[j] = {true, std::nullopt};
      } else {
        TreeHandle old_sub;
        TreeHandle new_sub;
        if (auto found = subtree(old_entry, old_sub); !found) return found;
        if (auto found = subtree(new_entry, new_sub); !found) return found;
        // run looks names up in the new tree without a null check, so it is not entered here. The
        // group is reported as not the same and without entries, and the old side is not searched.
        if (new_sub.tree == nullptr) {
          for (std::size_t j = i; j < group_end; ++j) out[j] = {};
        } else if (auto done = run(old_sub.tree, new_sub.tree, depth + slash + 1, i, group_end);
                   !done) {
          return done;
        }
      }
      i = group_end;
    }
    return {};
  }
};

}  // namespace

GitResult<> Repository::compare_paths(const ObjectId& old_tree, const ObjectId& new_tree,
                                      const std::vector<std::string_view>& paths,
                                      std::vector<PathInOld>& out) const {
  out.assign(paths.size(), PathInOld{});
  if (old_tree == new_tree) {
    for (PathInOld& path : out) path.same = true;
    return {};
  }
  TreeHandle old_ref;
  TreeHandle new_ref;
  if (auto found = lookup_tree(state_->repo, old_tree, old_ref); !found) return found;
  if (auto found = lookup_tree(state_->repo, new_tree, new_ref); !found) return found;
  PathCompare compare{state_->repo, paths, out};
  return compare.run(old_ref.tree, new_ref.tree, 0, 0, paths.size());
}

}  // namespace notesweep::history
