#pragma once

#include "common/cli.hpp"
#include "common/repair_files.hpp"

namespace buildmend {

// The repairs, one row per file in the order they run, and their messages.
extern const common::RepairTool kTool;
extern const common::cli::Tool kCommandLine;

}  // namespace buildmend
