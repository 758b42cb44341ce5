#pragma once

// Commits and trees as git stores them, read through the library's object database but not
// parsed by it: a walk of the history reads thousands of each for a few of their fields, and
// meets most trees twice in a row (as a commit's and as its child's parent's).

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "history/git_error.hpp"
#include "history/object_id.hpp"
#include "history/repository.hpp"

struct git_odb;

namespace notesweep::history {

class RawObjects {
 public:
  // On `repo`'s object database, which it must outlive.
  static GitResult<std::unique_ptr<RawObjects>> open(const Repository& repo);
  ~RawObjects();
  RawObjects(const RawObjects&) = delete;
  RawObjects& operator=(const RawObjects&) = delete;

  // As Repository::tree_of, parents and commit_time: a shallow clone's boundary has no
  // parents.
  GitResult<Repository::CommitLinks> links(const ObjectId& commit);
  // As Repository::compare_paths.
  GitResult<> compare_paths(const ObjectId& old_tree, const ObjectId& new_tree,
                            const std::vector<std::string_view>& paths,
                            std::vector<Repository::PathInOld>& out);
  // As Repository::diff_trees without rename detection, a file that became a link (or the
  // other way) one modified path; only the subtrees that differ are read.
  GitResult<std::vector<ChangedPath>> diff_trees(const ObjectId& old_tree,
                                                 const ObjectId& new_tree);

  struct Entry {
    std::string_view name;
    std::uint32_t mode;  // as the library gives it: 100644, 100755, 120000, 160000, 40000
    ObjectId id;
    bool is_tree() const { return mode == 040000; }
  };
  struct Tree {
    ObjectId id;
    std::string bytes;
    std::vector<Entry> entries;  // in the tree's order, names into `bytes`
    const Entry* find(std::string_view name) const;
  };
  using TreeRef = std::shared_ptr<const Tree>;
  // A tree, from the last ones read where it is among them.
  GitResult<TreeRef> tree(const ObjectId& id);

 private:
  RawObjects(const Repository& repo, git_odb* odb) : repo_(repo), odb_(odb) {}
  GitResult<> read(const ObjectId& id, int type, std::string& out);
  GitResult<> compare(const Tree* old_tree, const Tree& new_tree,
                      const std::vector<std::string_view>& paths, std::size_t depth,
                      std::size_t begin, std::size_t end, std::vector<Repository::PathInOld>& out);
  GitResult<> diff(const Tree* old_tree, const Tree* new_tree, std::string& prefix,
                   std::vector<ChangedPath>& out);

  const Repository& repo_;
  git_odb* odb_;
  std::string buffer_;
  std::unordered_map<ObjectId, TreeRef, ObjectIdHash> trees_;
  std::vector<ObjectId> order_;  // of trees_, oldest first, as a ring from `next_`
  std::size_t next_ = 0;
};

}  // namespace notesweep::history
