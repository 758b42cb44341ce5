#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "report/model.hpp"

namespace notesweep {

// What the gate options made of a run: of the markers that count (the new ones, against a
// baseline), how many failed each.
struct GateVerdict {
  std::optional<Priority> fail_on;
  std::int64_t at_fail_on = 0;  // markers of that priority or above
  bool require_reference = false;
  std::int64_t unreferenced = 0;  // markers without a reference

  bool failed() const { return at_fail_on > 0 || unreferenced > 0; }
};

// The new markers a job's summary page lists at most.
inline constexpr std::size_t kSummaryMarkers = 100;

// The statistics tables in Markdown, for a CI job's summary page; against a baseline the
// new markers (path:line, type, text; the first kSummaryMarkers, then a count of the rest);
// then the verdict.
std::string render_step_summary(const ReportModel& model, const RenderContext& context,
                                const GateVerdict& verdict);

}  // namespace notesweep
