#pragma once

// Whether a baseline fits the run that reads it, and its markers that lie outside the run.

#include <optional>
#include <string>

#include "baseline/baseline.hpp"
#include "report/scope.hpp"

namespace notesweep {

struct ScopeVerdict {
  // Why the baseline cannot serve the run: it was made of another work tree.
  std::optional<std::string> error;
  // What the run is told once: the baseline records no scope, or covers less than the run.
  std::optional<std::string> warning;
};

ScopeVerdict relate_scopes(const std::optional<ReportScope>& baseline, const ReportScope& run);

// Drops the baseline's markers that lie outside the run's PATHs, types or marker words: a
// marker the run could not have found is neither resolved nor counted. A baseline without a
// scope is taken as the run's.
void keep_in_scope(Baseline& baseline, const ReportScope& run);

// A marker's path from the top, as the baseline names it: SARIF's URI decoded, else the
// JSON record's path; empty where it names none.
std::string tree_path_of(const BaselineMarker& marker, BaselineForm form);

}  // namespace notesweep
