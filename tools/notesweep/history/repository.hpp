#pragma once

// A git repository's objects read through the library: revisions, trees, blobs, commits.
// Nothing here names the library's types; it is initialised when the first repository is
// opened, so that a run that opens none never calls into it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/git_error.hpp"
#include "history/object_id.hpp"

namespace notesweep::history {

enum class EntryKind : unsigned char { File, Executable, Symlink, Submodule };

// One entry below a tree; `path` is from the tree's top, without a leading "/".
struct TreeEntry {
  std::string_view path;
  EntryKind kind;
  std::uint32_t mode;
  ObjectId id;  // the blob, or the submodule's commit
};

// What a commit says of its author.
struct Signature {
  std::string name;
  std::string email;
  std::int64_t time = 0;   // seconds since the epoch
  int offset_minutes = 0;  // east of UTC
};

// One path that differs between two trees.
struct ChangedPath {
  enum class Status : unsigned char { Added, Deleted, Modified, Renamed };
  Status status;
  std::string old_path;  // empty for Added
  std::string new_path;  // empty for Deleted
  ObjectId old_blob;
  ObjectId new_blob;
};

class Repository {
 public:
  // The repository whose work tree holds `path` (a file or a directory).
  static GitResult<Repository> open_containing(const std::string& path);
  // Another handle on the same repository, for another thread: one handle is not shared.
  GitResult<Repository> reopen() const;

  Repository(Repository&&) noexcept;
  Repository& operator=(Repository&&) noexcept;
  ~Repository();

  // The work tree's top and the git directory, absolute, each ending in "/".
  const std::string& work_tree() const;
  const std::string& git_dir() const;
  bool shallow() const;
  // The commits whose parents a shallow clone left out, sorted.
  const std::vector<ObjectId>& shallow_boundary() const;
  bool is_boundary(const ObjectId& commit) const;

  // The commit a revision names (`origin/main`, `HEAD~1`, a full or short id). A name or
  // object that is not there is Kind::NotFound.
  GitResult<ObjectId> resolve(std::string_view spec) const;
  GitResult<ObjectId> tree_of(const ObjectId& commit) const;

  // Every blob and submodule below `tree`, depth first in git's order; submodules are not
  // entered.
  GitResult<> list_tree(const ObjectId& tree,
                        const std::function<void(const TreeEntry&)>& visit) const;
  // The entry at `path` below `tree`; nothing where the path is missing or names a tree.
  GitResult<std::optional<TreeEntry>> entry_at(const ObjectId& tree, std::string_view path) const;
  // Where each of `paths` (sorted, distinct, all in `new_tree`) stands in `old_tree`:
  // `same` where both trees hold the same object there (found without reading below a
  // directory both share), else the entry `old_tree` holds there, if any.
  struct PathInOld {
    bool same = false;
    std::optional<TreeEntry> entry;
  };
  GitResult<> compare_paths(const ObjectId& old_tree, const ObjectId& new_tree,
                            const std::vector<std::string_view>& paths,
                            std::vector<PathInOld>& out) const;
  // The blob's bytes, in place of `buffer`'s content.
  GitResult<> read_blob(const ObjectId& blob, std::string& buffer) const;
  // The id git gives a blob of these bytes.
  static ObjectId hash_blob(std::string_view bytes);

  // The paths that differ between two trees, in path order; with `detect_renames` a deleted
  // and an added path of similar content are one renamed path.
  GitResult<std::vector<ChangedPath>> diff_trees(const ObjectId& old_tree, const ObjectId& new_tree,
                                                 bool detect_renames) const;

  // Commits: parents in order (none for a root or a shallow boundary), the committer time,
  // the author after the repository's .mailmap, the summary line.
  GitResult<std::vector<ObjectId>> parents(const ObjectId& commit) const;
  // A commit's tree, parents (as parents() gives them) and committer time, together.
  struct CommitLinks {
    ObjectId tree;
    std::vector<ObjectId> parents;
    std::int64_t time = 0;
  };
  GitResult<std::int64_t> commit_time(const ObjectId& commit) const;
  GitResult<Signature> author(const ObjectId& commit) const;
  GitResult<std::string> summary(const ObjectId& commit) const;
  // The root commit of `start`'s first-parent line; nothing where a shallow clone's
  // boundary ends the line first. The commit-graph answers for the commits it holds.
  GitResult<std::optional<ObjectId>> first_parent_root(const ObjectId& start) const;
  // Every commit reachable from `start`, newest committer time first; `visit` returns false
  // to stop.
  GitResult<> walk(const ObjectId& start, const std::function<bool(const ObjectId&)>& visit) const;

  // Every value of a configuration variable ("blame.ignoreRevsFile"), in the order git
  // reads them; empty where none is set.
  GitResult<std::vector<std::string>> config_values(std::string_view name) const;

  struct State;
  // The library's handles, for the files of this folder.
  State& state() const { return *state_; }

 private:
  explicit Repository(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace notesweep::history
