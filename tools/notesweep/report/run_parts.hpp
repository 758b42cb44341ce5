#pragma once

// Work split into parts that any threads may run.

#include <algorithm>
#include <cstddef>
#include <functional>

namespace notesweep {

// Runs part(i) once for every i below `count`, on any threads, and returns when every part
// has run.
using RunParts =
    std::function<void(std::size_t count, const std::function<void(std::size_t)>& part)>;

// Calls each(begin, end) over [0, count) in ranges of `size`: on the threads of `run_parts`
// where there is one and more than one range, else once, here, over the whole.
template <typename Each>
void for_ranges(std::size_t count, std::size_t size, const RunParts* run_parts, Each&& each) {
  const std::size_t parts = (count + size - 1) / size;
  if (run_parts == nullptr || parts < 2) {
    each(std::size_t{0}, count);
    return;
  }
  (*run_parts)(parts,
               [&](std::size_t part) { each(part * size, std::min(count, (part + 1) * size)); });
}

}  // namespace notesweep
