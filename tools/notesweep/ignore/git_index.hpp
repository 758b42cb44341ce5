#pragma once

// The submodules a work tree's index records, for the folders git lists nothing in.

#include <cstddef>
#include <string>
#include <vector>

namespace notesweep {

// The paths of the gitlink entries (submodules) of the index file at `path`, sorted; none
// where it cannot be read or is no index git writes (versions 2 to 4). `oid_size` is 20
// for SHA-1 repositories, 32 for SHA-256 ones.
std::vector<std::string> index_gitlinks(const std::string& path, std::size_t oid_size,
                                        std::string& buffer);

}  // namespace notesweep
