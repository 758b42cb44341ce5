// A tree listed with the index standing in for the directories it holds as they are, as git
// skips the trees its index last wrote: with few files changed, most trees are never read.

#include <git2.h>

#include <algorithm>

#include "history/repository_state.hpp"
#include "history/tree_handle.hpp"
#include "history/work_tree_blobs.hpp"

namespace notesweep::history {

struct IndexTreeWalk {
  git_repository* repo;
  const std::vector<IndexEntry>& entries;
  const std::function<void(const TreeEntry&)>& visit;
  std::string path;

  // The index's entries below `path` where they are the `node`'s, complete; false where not.
  bool from_index(const CacheTree* node, const ObjectId& tree) {
    if (node == nullptr || node->entries < 0 || node->id != tree) return false;
    const auto begin = std::ranges::lower_bound(entries, path, {}, &IndexEntry::path);
    auto end = begin;
    long count = 0;
    for (; end != entries.end() && end->path.starts_with(path); ++end) count += !end->intent_to_add;
    if (count != node->entries) return false;
    for (auto at = begin; at != end; ++at) {
      if (!at->intent_to_add) visit(TreeEntry{at->path, kind_of_mode(at->mode), at->mode, at->id});
    }
    return true;
  }

  GitResult<> run(const ObjectId& tree, const CacheTree* node) {
    if (from_index(node, tree)) return {};
    TreeHandle ref;
    if (auto found = lookup_tree(repo, tree, ref); !found) return found;
    const std::size_t depth = path.size();
    const std::size_t count = LIBGIT2(git_tree_entrycount)(ref.tree);
    for (std::size_t i = 0; i < count; ++i) {
      const git_tree_entry* entry = LIBGIT2(git_tree_entry_byindex)(ref.tree, i);
      path.resize(depth);
      path.append(LIBGIT2(git_tree_entry_name)(entry));
      const ObjectId id = to_id(*LIBGIT2(git_tree_entry_id)(entry));
      const auto mode = static_cast<std::uint32_t>(LIBGIT2(git_tree_entry_filemode)(entry));
      if (LIBGIT2(git_tree_entry_type)(entry) != GIT_OBJECT_TREE) {
        visit(TreeEntry{path, kind_of_mode(mode), mode, id});
        continue;
      }
      const CacheTree* child = nullptr;
      if (node != nullptr) {
        const std::string_view name = std::string_view(path).substr(depth);
        for (const CacheTree& sub : node->children) {
          if (sub.name == name) child = &sub;
        }
      }
      path.push_back('/');
      if (auto listed = run(id, child); !listed) return listed;
    }
    path.resize(depth);
    return {};
  }
};

GitResult<> WorkTreeBlobs::list_tree(const Repository& repo, const ObjectId& tree,
                                     const std::function<void(const TreeEntry&)>& visit) const {
  IndexTreeWalk walk{repo.state().repo, entries_, visit, {}};
  return walk.run(tree, &cache_tree_);
}

}  // namespace notesweep::history
