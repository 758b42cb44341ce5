#pragma once

// The walk behind blame_lines: suspects (a commit's version of a file with lines still to
// attribute) queued by commit time, each passed to its parents through the line diff.

#include <cstdint>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "history/blame.hpp"
#include "history/line_diff.hpp"
#include "history/raw_objects.hpp"

namespace notesweep::history {

using IdSet = std::unordered_set<ObjectId, ObjectIdHash>;

// A line still to attribute: where its answer goes, its 0-based line in the suspect's blob
// and where that line starts.
struct Pending {
  std::uint32_t slot;
  std::uint32_t line;
  std::size_t offset = 0;
};

// Sets each line's offset in `text`, the lines put in order.
void find_offsets(std::string_view text, std::vector<Pending>& lines);

struct Suspect {
  std::string path;
  ObjectId blob;
  bool symlink = false;
  std::shared_ptr<const std::string> text;
  std::vector<Pending> lines;
};

class BlameWalk {
 public:
  // Answers go to `answers[slot]`; commits and trees are read through `raw`, of `repo`.
  // Commits `read_ahead` holds are not read again.
  BlameWalk(const Repository& repo, RawObjects& raw, const IdSet& ignore,
            std::vector<ObjectId>& answers, const CommitLog* read_ahead = nullptr,
            bool minimal_diff = false)
      : repo_(repo),
        raw_(raw),
        ignore_(ignore),
        answers_(answers),
        read_ahead_(read_ahead),
        minimal_diff_(minimal_diff) {}

  GitResult<> add(const ObjectId& commit, Suspect suspect);
  GitResult<> run();

 private:
  struct Node {
    std::vector<Suspect> suspects;
  };
  // A parent's version of the suspect's file.
  struct Origin {
    bool found = false;
    std::string path;
    ObjectId blob;
    bool symlink = false;
  };

  GitResult<> process(const ObjectId& commit, std::vector<Suspect>& suspects);
  // Each parent's version of the suspect's file, in `origins`; true where a parent has the
  // same blob (that parent's origin then takes every line).
  GitResult<bool> find_origins(std::size_t index, const Repository::CommitLinks& links,
                               const std::vector<ObjectId>& parent_trees, const Suspect& suspect,
                               std::vector<Origin>& origins);
  GitResult<std::shared_ptr<const std::string>> text_of(const ObjectId& blob);
  // A commit's tree, parents and time, read once: a commit is met as a child and as a parent.
  GitResult<const Repository::CommitLinks*> links_of(const ObjectId& commit);
  // Passes the lines the diff leaves unchanged to the parent; with `guess`, also the changed
  // lines of an ignored commit that resemble a line the parent had there.
  GitResult<> pass_to_parent(const ObjectId& parent, const Origin& origin, Suspect& suspect,
                             bool guess);
  void attribute(const ObjectId& commit, const Suspect& suspect);

  const Repository& repo_;
  RawObjects& raw_;
  const IdSet& ignore_;
  std::vector<ObjectId>& answers_;
  const CommitLog* read_ahead_;
  std::size_t read_ahead_taken_ = 0;
  const bool minimal_diff_;
  std::unordered_map<ObjectId, Node, ObjectIdHash> nodes_;
  KnownCommits links_;
  std::priority_queue<std::pair<std::int64_t, ObjectId>> queue_;
  // Of the commit being processed: each parent's view of the suspects' paths, and the paths
  // changed from each parent, read once where a path is new.
  std::vector<std::vector<Repository::PathInOld>> in_parents_;
  std::vector<std::size_t> path_index_;
  std::vector<std::optional<std::vector<ChangedPath>>> changed_;
  std::vector<LineHunk> hunks_;
  std::vector<Pending> kept_;
  std::vector<Pending> passed_;
};

}  // namespace notesweep::history
