#pragma once

// The report in its machine-readable forms, built from the records and the classifier.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "marker_scan.hpp"
#include "tally.hpp"

namespace notesweep {

// A record with what the classifier says of it.
struct JudgedTodo {
  const TodoInfo* todo;
  std::string priority;
  std::string category;
  std::string suggestion;
};

// What every form of the report shows: the items in report order (by priority section,
// scan order within one) and the three statistics tables in the report's fixed row order,
// each without keys that no record has.
struct ReportModel {
  std::vector<JudgedTodo> items;
  std::vector<KeyCount> by_type;
  std::vector<KeyCount> by_priority;
  std::vector<KeyCount> by_category;
};

// The model refers to the records; they must outlive it.
ReportModel build_model(const std::vector<TodoInfo>& todos);

// One JSON object: the statistics and the items.
std::string render_json(const ReportModel& model);

// A SARIF 2.1.0 log of one run. Locations are relative to `root`, the directory the scan
// started from, which the records' paths begin with.
std::string render_sarif(const ReportModel& model, std::string_view root, std::string_view version);

}  // namespace notesweep
