#pragma once

// A run's report against a baseline report.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "baseline/baseline.hpp"
#include "report/model.hpp"
#include "report/run_parts.hpp"

namespace notesweep {

// How files of the baseline went on to be files of the run, for markers that moved with them.
struct Renames {
  // Paths from the work tree's top, old to new, as git paired them.
  std::vector<std::pair<std::string, std::string>> pairs;
  // Whether the baseline's file at this path from the top is gone: its markers may then be
  // found again in a file that is new to the baseline. Null: no pairing by content.
  std::function<bool(std::string_view)> gone;
};

// Marks each item New or Unchanged against the baseline, counts the states and keeps the
// markers of the baseline that no item matched. Items and markers of equal fingerprints
// (the same file, type and text) are paired in line order, each new one with the nearest
// old one where their counts differ; markers of a file that is gone are then paired with
// those of the file it became (`renames`). A report without paths from the top names files
// as the walk did: its records and this run's are matched by those names, and `path_of`
// gives a record that is gone the path report_path would (where it is empty, its path below
// the root). With `run_parts` the items' fingerprints are made in parts on its threads.
void compare_with_baseline(ReportModel& model, Baseline baseline, const RenderContext& context,
                           const std::function<std::string(std::string_view)>& path_of = {},
                           const RunParts* run_parts = nullptr, const Renames* renames = nullptr);
// Gives a JSON report's records the fingerprints that a run from `root` gives its markers,
// which compare_with_baseline would otherwise; a SARIF log carries its own, and a record
// with a path from the top is hashed by that path.
void fingerprint_records(Baseline& baseline, std::string_view root);
// Sorts the markers by their fingerprints, as compare_with_baseline would: where the baseline
// is read beside the scan, not after it.
void sort_fingerprints(Baseline& baseline);

}  // namespace notesweep
