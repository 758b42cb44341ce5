#pragma once

#include <cstdint>

namespace common {

// What a run of a repair tool or generator does with the files it would write.
enum class Mode : std::uint8_t {
  Run,        // write them, with the progress lines
  Diff,       // print a unified diff of what a run would change; write nothing
  Check,      // print the path of each file a run would change; write nothing
  DiffCheck,  // print the diff as Diff does; the status says whether a file would change
};

}  // namespace common
