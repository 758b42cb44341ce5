#pragma once

// The walk behind blame_lines: suspects (a commit's version of a file with lines still to
// attribute) queued by commit time, each passed to its parents through the line diff.

#include <cstdint>
#include <memory>
#include <queue>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "history/blame.hpp"
#include "history/line_diff.hpp"

namespace notesweep::history {

using IdSet = std::unordered_set<ObjectId, ObjectIdHash>;

// A line still to attribute: where its answer goes, and its 0-based line in the suspect's blob.
struct Pending {
  std::uint32_t slot;
  std::uint32_t line;
};

struct Suspect {
  std::string path;
  ObjectId blob;
  bool symlink = false;
  std::shared_ptr<const std::string> text;
  std::vector<Pending> lines;
};

class BlameWalk {
 public:
  // Answers go to `answers[slot]`.
  BlameWalk(const Repository& repo, const IdSet& ignore, std::vector<ObjectId>& answers)
      : repo_(repo), ignore_(ignore), answers_(answers) {}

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
  GitResult<> find_origins(const ObjectId& commit, const ObjectId& tree,
                           const std::vector<ObjectId>& parents,
                           const std::vector<ObjectId>& parent_trees, const Suspect& suspect,
                           std::vector<Origin>& origins);
  GitResult<std::shared_ptr<const std::string>> text_of(const ObjectId& blob);
  // Passes the lines the diff leaves unchanged to the parent; with `guess`, also the changed
  // lines of an ignored commit that resemble a line the parent had there.
  GitResult<> pass_to_parent(const ObjectId& parent, const Origin& origin, Suspect& suspect,
                             bool guess);
  void attribute(const ObjectId& commit, const Suspect& suspect);

  const Repository& repo_;
  const IdSet& ignore_;
  std::vector<ObjectId>& answers_;
  std::unordered_map<ObjectId, Node, ObjectIdHash> nodes_;
  std::priority_queue<std::pair<std::int64_t, ObjectId>> queue_;
  std::vector<LineHunk> hunks_;
  std::vector<Pending> kept_;
  std::vector<Pending> passed_;
};

}  // namespace notesweep::history
