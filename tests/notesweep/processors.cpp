// Every notesweep test program runs as on a machine of four processors, whatever this one
// has (one, or a taskset), so that each run of more than one thread, the default included,
// really runs several. Only a test build reads the variable (walk/operands.hpp).
#include <cstdlib>

#include "walk/operands.hpp"

namespace {

const bool four_processors = [] { return ::setenv(notesweep::kTestProcessors, "4", 0) == 0; }();

}  // namespace
