// A commit-graph file reads nothing outside its bytes: every place it gives is one it has, and
// an id it finds is that id.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "history/commit_graph.hpp"

namespace {

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using notesweep::history::CommitGraph;
  CommitGraph graph;
  if (!graph.add_layer(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  require(std::uint64_t{graph.size()} * 56 <= size, "a commit takes at least 56 bytes");
  for (std::uint32_t place = 0; place < graph.size() && place < 256; ++place) {
    // A file out of order may hide a commit, never give another.
    const auto found = graph.find(graph.id_at(place));
    require(!found || (*found < graph.size() && graph.id_at(*found) == graph.id_at(place)),
            "an id found is that id");
    std::optional<std::uint32_t> parent;
    if (graph.first_parent(place, parent) && parent) {
      require(*parent < graph.size(), "a parent is a place of the graph");
    }
  }
  // Another layer above this one takes it as its base.
  CommitGraph chain;
  require(chain.add_layer(std::string(reinterpret_cast<const char*>(data), size)),
          "a file read once reads again");
  return 0;
}
