#pragma once

// What the tools are expected to see in a generated tree, worked out from relative paths
// alone; count_markers (corpus.hpp) does the same for a text.

#include <cstdint>
#include <optional>
#include <string_view>

namespace bench {

// Whether the marker walk from DIR/tools reads DIR/rel.
bool read_by_walk(std::string_view rel);
// The type that a marker walk with every type reads DIR/rel as, from DIR/tools; none where it
// does not read it.
std::optional<std::uint8_t> read_by_typed_walk(std::string_view rel);
// Whether the comparison search, with its globs, reads DIR/rel.
bool matched_by_globs(std::string_view rel);

}  // namespace bench
