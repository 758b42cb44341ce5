#pragma once

#include "common/line_rewrite.hpp"

namespace stubfill {

using common::FsResult;

// The repairs in the order the entry runs them.
extern const common::LineRepair kPerformanceOptimizerRepair;
extern const common::LineRepair kDisplayRepair;

[[nodiscard]] FsResult<void> fix_performance_optimizer_todos();
[[nodiscard]] FsResult<void> fix_display_todos();

// Banner, the optimizer repair, the display repair, completion message; stops at the
// first error.
[[nodiscard]] FsResult<void> run();

}  // namespace stubfill
