#pragma once

// A run's report against a baseline report.

#include <functional>
#include <string>
#include <string_view>

#include "baseline/baseline.hpp"
#include "report/model.hpp"
#include "report/run_parts.hpp"

namespace notesweep {

// Marks each item New or Unchanged by whether the baseline holds its fingerprint, counts the
// states and keeps the markers of the baseline that no item matched. A JSON report names
// files as the walk did: its records and this run's are matched by those names, and
// `path_of` gives a record that is gone the path report_path would (where it is empty, its
// path below the root).
// With `run_parts` the items' fingerprints are made in parts on its threads.
void compare_with_baseline(ReportModel& model, Baseline baseline, const RenderContext& context,
                           const std::function<std::string(std::string_view)>& path_of = {},
                           const RunParts* run_parts = nullptr);
// Gives a JSON report's records the fingerprints that a run from `root` gives its markers,
// which compare_with_baseline would otherwise; a SARIF log carries its own.
void fingerprint_records(Baseline& baseline, std::string_view root);

}  // namespace notesweep
