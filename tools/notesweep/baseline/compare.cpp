#include "baseline/compare.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "baseline/pairing.hpp"
#include "report/fingerprint.hpp"
#include "report/report_text.hpp"

namespace notesweep {

namespace {

// A JSON record as this run would show it: the record in `todo` (of `file`), its URI in `uri`.
void show(const BaselineMarker& marker, const RenderContext& context, TodoInfo& todo,
          FileEntry& file, std::string& uri) {
  file.path = marker.location;
  todo.file = &file;
  todo.line_number = marker.line;
  todo.content = marker.text;
  todo.todo_type = marker.type;
  uri.clear();
  if (!marker.path.empty()) {
    append_uri(uri, marker.path);
  } else {
    append_uri(uri, report_path(todo, context));
  }
}

// The items of the files the baseline holds as they are: unchanged by definition, and out of
// the pairing.
void same_files(const ReportModel& model, const Baseline& baseline, const RenderContext& context,
                std::vector<Entry>& entries, std::vector<std::size_t>& item_match) {
  std::erase_if(entries, [&](const Entry& entry) {
    if (!entry.item) return false;
    const std::string_view path = report_path(*model.items[entry.index].todo, context);
    if (!std::ranges::binary_search(baseline.same_files, path, std::less<>())) return false;
    item_match[entry.index] = kSame;
    return true;
  });
}

}  // namespace

void fingerprint_records(Baseline& baseline, std::string_view root) {
  if (baseline.form != BaselineForm::Json) return;
  RenderContext shown;
  shown.root = root;
  TodoInfo todo;
  FileEntry file;
  std::string uri;
  OccurrenceCounter occurrences(baseline.markers.size());
  for (BaselineMarker& marker : baseline.markers) {
    show(marker, shown, todo, file, uri);
    marker.fingerprint = occurrences.next(marker_hash(uri, todo.todo_type, todo.content));
  }
}

void compare_with_baseline(ReportModel& model, Baseline baseline, const RenderContext& context,
                           const std::function<std::string(std::string_view)>& path_of,
                           const RunParts* run_parts, const Renames* renames) {
  // A JSON report's records without paths from the top get the fingerprints this run gives
  // its markers by their shown paths below the root.
  const bool json = baseline.form == BaselineForm::Json;
  const bool shown_paths =
      json && std::ranges::any_of(baseline.markers,
                                  [](const BaselineMarker& marker) { return marker.path.empty(); });
  RenderContext shown = context;
  shown.records = {};
  shown.tree_paths = {};
  if (json && !baseline.markers.empty() && !baseline.markers.front().fingerprint) {
    fingerprint_records(baseline, context.root);
  }
  const std::vector<Fingerprint> prints =
      item_fingerprints(model, shown_paths ? shown : context, shown_paths, run_parts);
  std::vector<Entry> entries;
  entries.reserve(baseline.markers.size() + model.items.size());
  for (std::size_t m = 0; m < baseline.markers.size(); ++m) {
    entries.push_back({baseline.markers[m].fingerprint->hash, false, m, baseline.markers[m].line});
  }
  for (std::size_t i = 0; i < model.items.size(); ++i) {
    entries.push_back({prints[i].hash, true, i, model.items[i].todo->line_number});
  }
  std::vector<std::size_t> marker_match(baseline.markers.size(), kNone);
  std::vector<std::size_t> item_match(model.items.size(), kNone);
  if (!baseline.same_files.empty()) same_files(model, baseline, context, entries, item_match);
  pair_entries(entries, marker_match, item_match);
  Renames all = renames != nullptr ? *renames : Renames{};
  all.pairs.insert(all.pairs.end(), baseline.renamed.begin(), baseline.renamed.end());
  pair_renamed(model, baseline, context, all, marker_match, item_match);
  for (std::size_t i = 0; i < model.items.size(); ++i) {
    model.items[i].baseline =
        item_match[i] != kNone ? BaselineState::Unchanged : BaselineState::New;
    ++model.by_baseline[static_cast<std::size_t>(model.items[i].baseline)];
  }
  TodoInfo todo;
  FileEntry file;
  std::string uri;
  for (std::size_t i = 0; i < baseline.markers.size(); ++i) {
    if (marker_match[i] != kNone) continue;
    const BaselineMarker& marker = baseline.markers[i];
    ResolvedMarker& resolved = model.resolved.emplace_back(
        ResolvedMarker{std::string(marker.type), std::string(marker.location), marker.line,
                       std::string(marker.text), std::string(marker.reference), marker.priority,
                       *marker.fingerprint});
    if (!json) continue;
    show(marker, shown, todo, file, uri);
    resolved.message = alert_message(todo);
    if (path_of && marker.path.empty()) {
      // Equal records are equal under either name: the occurrence stays.
      uri.clear();
      append_uri(uri, path_of(marker.location));
      resolved.fingerprint.hash = marker_hash(uri, todo.todo_type, todo.content);
    }
    resolved.uri = uri;
  }
  model.by_baseline[static_cast<std::size_t>(BaselineState::Absent)] =
      static_cast<std::int32_t>(model.resolved.size());
  model.compared = true;
}

}  // namespace notesweep
