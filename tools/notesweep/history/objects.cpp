// Trees, blobs and the difference of two trees.

#include <git2.h>

#include "history/repository.hpp"
#include "history/repository_state.hpp"
#include "history/tree_handle.hpp"

namespace notesweep::history {

namespace {

// Carries the caller's visitor through the library's untyped payload pointer, with one path buffer
// that is overwritten for each listed entry.
struct ListState {
  const std::function<void(const TreeEntry&)>* visit;
  std::string path;
};

// Called by the library for each entry of the walk. `root` is the directory's path with its
// closing slash, empty at the top, so "src/" and "a.c" join without a separator.
int list_entry(const char* root, const git_tree_entry* entry, void* payload) {
  auto& state = *static_cast<ListState*>(payload);
  const git_object_t type = LIBGIT2(git_tree_entry_type)(entry);
  // Zero lets the walk go down into the directory; a positive value would skip its content.
  // Directories themselves are not reported, but submodules are, as their type is a commit.
  if (type == GIT_OBJECT_TREE) return 0;
  state.path.assign(root);
  state.path.append(LIBGIT2(git_tree_entry_name)(entry));
  const git_filemode_t mode = LIBGIT2(git_tree_entry_filemode)(entry);
  (*state.visit)(TreeEntry{state.path, kind_of_mode(mode), static_cast<std::uint32_t>(mode),
                           to_id(*LIBGIT2(git_tree_entry_id)(entry))});
  return 0;
}

}  // namespace

GitResult<> Repository::list_tree(const ObjectId& tree,
                                  const std::function<void(const TreeEntry&)>& visit) const {
  TreeHandle handle;
  if (auto found = lookup_tree(state_->repo, tree, handle); !found) return found;
  ListState state{&visit, {}};
  const int code = LIBGIT2(git_tree_walk)(handle.tree, GIT_TREEWALK_PRE, list_entry, &state);
  if (code != 0) return std::unexpected(last_error(code, tree.hex()));
  return {};
}

// Tells three results apart: an error, an empty optional, and an entry. The empty one covers both
// a path that is not in the tree and a path that names a directory.
GitResult<std::optional<TreeEntry>> Repository::entry_at(const ObjectId& tree,
                                                         std::string_view path) const {
  TreeHandle handle;
  if (auto found = lookup_tree(state_->repo, tree, handle); !found) {
    return std::unexpected(found.error());
  }
  // The library wants a NUL-terminated path, which a view does not promise.
  const std::string text(path);
  git_tree_entry* entry = nullptr;
  const int code = LIBGIT2(git_tree_entry_bypath)(&entry, handle.tree, text.c_str());
  // A missing path is an answer here, not a failure, so it is tested before the other codes.
  if (code == GIT_ENOTFOUND) return std::optional<TreeEntry>();
  if (code != 0) return std::unexpected(last_error(code, text));
  std::optional<TreeEntry> result;
  if (LIBGIT2(git_tree_entry_type)(entry) != GIT_OBJECT_TREE) {
    const git_filemode_t mode = LIBGIT2(git_tree_entry_filemode)(entry);
    // Built from the caller's `path`, not from the local `text`, which ends with this call.
    result = TreeEntry{path, kind_of_mode(mode), static_cast<std::uint32_t>(mode),
                       to_id(*LIBGIT2(git_tree_entry_id)(entry))};
  }
  // An entry found by path is the caller's own copy and must be freed, unlike one reached by index
  // or in a walk. Its id and mode have been taken by now.
  LIBGIT2(git_tree_entry_free)(entry);
  return result;
}

// Replaces the content of `buffer`, which a caller can reuse from blob to blob; a failed lookup
// leaves it unchanged.
GitResult<> Repository::read_blob(const ObjectId& blob, std::string& buffer) const {
  git_oid oid;
  to_oid(blob, oid);
  git_blob* object = nullptr;
  const int code = LIBGIT2(git_blob_lookup)(&object, state_->repo, &oid);
  if (code != 0) return std::unexpected(last_error(code, blob.hex()));
  const auto size = static_cast<std::size_t>(LIBGIT2(git_blob_rawsize)(object));
  // The content belongs to the blob object, so it is copied before the free, by size because it
  // may hold NUL bytes.
  buffer.assign(static_cast<const char*>(LIBGIT2(git_blob_rawcontent)(object)), size);
  LIBGIT2(git_blob_free)(object);
  return {};
}

ObjectId Repository::hash_blob(std::string_view bytes) {
  // Hashing needs no repository, only the library; without it no id is git's.
  if (!library_loaded(nullptr)) return ObjectId{};
  git_oid oid;
  LIBGIT2(git_odb_hash)(&oid, bytes.data(), bytes.size(), GIT_OBJECT_BLOB);
  return to_id(oid);
}

// Lists the files that differ between two trees. With `detect_renames`, a deleted and an added
// file that are similar enough become one renamed path; without it they stay two.
GitResult<std::vector<ChangedPath>> Repository::diff_trees(const ObjectId& old_tree,
                                                           const ObjectId& new_tree,
                                                           bool detect_renames) const {
  TreeHandle old_handle;
  TreeHandle new_handle;
  if (auto found = lookup_tree(state_->repo, old_tree, old_handle); !found) {
    return std::unexpected(found.error());
  }
  if (auto found = lookup_tree(state_->repo, new_tree, new_handle); !found) {
    return std::unexpected(found.error());
  }
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  // A file that became a link (or the other way) is one changed path, as git has it, not a
  // deleted one that rename detection could pair with another.
  options.flags = GIT_DIFF_INCLUDE_TYPECHANGE;
  git_diff* diff = nullptr;
  int code = LIBGIT2(git_diff_tree_to_tree)(&diff, state_->repo, old_handle.tree, new_handle.tree,
                                            &options);
  if (code != 0) return std::unexpected(last_error(code, new_tree.hex()));
  if (detect_renames) {
    git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
    find.flags = GIT_DIFF_FIND_RENAMES;
    // Rewrites the list of deltas in place, so it has to run before they are counted and read.
    code = LIBGIT2(git_diff_find_similar)(diff, &find);
    if (code != 0) {
      LIBGIT2(git_diff_free)(diff);
      return std::unexpected(last_error(code, new_tree.hex()));
    }
  }
  std::vector<ChangedPath> paths;
  const std::size_t count = LIBGIT2(git_diff_num_deltas)(diff);
  paths.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = LIBGIT2(git_diff_get_delta)(diff, i);
    ChangedPath path{ChangedPath::Status::Modified, {}, {}, {}, {}};
    switch (delta->status) {
      case GIT_DELTA_ADDED:
        path.status = ChangedPath::Status::Added;
        break;
      case GIT_DELTA_DELETED:
        path.status = ChangedPath::Status::Deleted;
        break;
      case GIT_DELTA_RENAMED:
        path.status = ChangedPath::Status::Renamed;
        break;
      // Other statuses, a type change among them, keep the initial Modified.
      default:
        break;
    }
    // An added file gets no old side and a deleted one no new side, whatever the delta holds
    // there; a renamed one gets both.
    if (path.status != ChangedPath::Status::Added) {
      path.old_path = delta->old_file.path;
      path.old_blob = to_id(delta->old_file.id);
    }
    if (path.status != ChangedPath::Status::Deleted) {
      path.new_path = delta->new_file.path;
      path.new_blob = to_id(delta->new_file.id);
    }
    paths.push_back(std::move(path));
  }
  // The deltas and their path strings belong to the diff, so it is freed only after the loop.
  LIBGIT2(git_diff_free)(diff);
  return paths;
}

}  // namespace notesweep::history
