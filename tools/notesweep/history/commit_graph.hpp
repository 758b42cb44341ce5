#pragma once

// git's commit-graph files, read for the first parents of the commits they hold: a long
// first-parent line is followed without reading a commit. The library of this version
// refuses the files git writes now (their generation chunks), so they are read here; what
// they hold of a commit is what the commit says, whatever the age of the file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/object_id.hpp"

namespace notesweep::history {

class CommitGraph {
 public:
  // The graph of the objects folder `objects` (ending in "/"): its single file, else its
  // chain of files; nothing where it has none or one that is not whole.
  static std::optional<CommitGraph> open(const std::string& objects);
  // Adds a file of the chain, above those added before; false where it is not one.
  bool add_layer(std::string bytes);

  // A commit's place in the graph; nothing where it holds none.
  std::optional<std::uint32_t> find(const ObjectId& id) const;
  ObjectId id_at(std::uint32_t place) const;
  // The place of the first parent of the commit at `place` (below size()): nothing for a
  // root. False where the graph names a place it does not have.
  bool first_parent(std::uint32_t place, std::optional<std::uint32_t>& parent) const;
  std::uint32_t size() const { return total_; }

 private:
  // One file of the chain, its commits numbered after those of the layers below it.
  struct Layer {
    std::string bytes;
    std::size_t fanout = 0, ids = 0, data = 0;  // where the chunks start
    std::uint32_t first = 0, count = 0;
  };
  const Layer& layer_of(std::uint32_t place) const;
  std::vector<Layer> layers_;  // the base first
  std::uint32_t total_ = 0;
};

}  // namespace notesweep::history
