#pragma once

// The two shapes of report a baseline is read from, each read through the pull reader.

#include <optional>
#include <vector>

#include "baseline/baseline.hpp"
#include "baseline/json_pull_reader.hpp"
#include "report/classifier.hpp"

namespace notesweep {

// One record of a JSON report's "todos", appended to `out`.
bool json_record(JsonPullReader& r, const TodoClassifier& classifier,
                 std::vector<BaselineMarker>& out);
// One run of a SARIF log: its results present in that run are appended to `out`; a run of
// another tool is rejected.
bool sarif_run(JsonPullReader& r, std::vector<BaselineMarker>& out,
               std::optional<ReportScope>& scope);
// A report's scope object, its keys in JSON's style or SARIF's.
bool read_scope(JsonPullReader& r, std::optional<ReportScope>& scope, bool sarif);

}  // namespace notesweep
