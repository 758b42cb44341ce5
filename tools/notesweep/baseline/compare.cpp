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
// the pairing. True where there are any.
bool same_files(const ReportModel& model, const Baseline& baseline, const RenderContext& context,
                std::vector<std::size_t>& item_match) {
  bool any = false;
  for (std::size_t i = 0; i < model.items.size(); ++i) {
    if (baseline.same_files.contains(report_path(*model.items[i].todo, context))) {
      item_match[i] = kSame;
      any = true;
    }
  }
  return any;
}

// The fingerprints of the items not yet matched, by item (those of the others left empty).
// A fingerprint's path makes equal ones those of one file, and a same file's items are all
// matched: each is numbered as among every item.
std::vector<Fingerprint> open_fingerprints(const ReportModel& model, const RenderContext& context,
                                           bool shown_paths, const RunParts* run_parts,
                                           const std::vector<std::size_t>& item_match,
                                           bool any_matched) {
  if (!any_matched) return item_fingerprints(model, context, shown_paths, run_parts);
  ReportModel open;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < model.items.size(); ++i) {
    if (item_match[i] != kNone) continue;
    open.items.push_back(model.items[i]);
    at.push_back(i);
  }
  const std::vector<Fingerprint> prints = item_fingerprints(open, context, shown_paths, run_parts);
  std::vector<Fingerprint> out(model.items.size());
  for (std::size_t k = 0; k < at.size(); ++k) out[at[k]] = prints[k];
  return out;
}

// The pairing's entries in order: the markers' as sorted beside the scan, where they were.
std::vector<Entry> sorted_entries(Baseline& baseline, const ReportModel& model,
                                  const std::vector<Fingerprint>& prints,
                                  const std::vector<std::size_t>& item_match) {
  if (baseline.by_fingerprint.size() != baseline.markers.size()) sort_fingerprints(baseline);
  std::vector<Entry> items;
  items.reserve(model.items.size());
  for (std::size_t i = 0; i < model.items.size(); ++i) {
    if (item_match[i] == kNone) {
      items.push_back({prints[i].hash, true, i, model.items[i].todo->line_number});
    }
  }
  std::sort(items.begin(), items.end());
  std::vector<Entry> entries;
  entries.reserve(baseline.markers.size() + items.size());
  auto item = items.begin();
  for (const auto& [hash, m] : baseline.by_fingerprint) {
    const Entry marker{hash, false, m, baseline.markers[m].line};
    for (; item != items.end() && *item < marker; ++item) entries.push_back(*item);
    entries.push_back(marker);
  }
  entries.insert(entries.end(), item, items.end());
  return entries;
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

void sort_fingerprints(Baseline& baseline) {
  baseline.by_fingerprint.clear();
  baseline.by_fingerprint.reserve(baseline.markers.size());
  for (std::size_t m = 0; m < baseline.markers.size(); ++m) {
    baseline.by_fingerprint.emplace_back(baseline.markers[m].fingerprint->hash,
                                         static_cast<std::uint32_t>(m));
  }
  std::ranges::sort(baseline.by_fingerprint);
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
  std::vector<std::size_t> marker_match(baseline.markers.size(), kNone);
  std::vector<std::size_t> item_match(model.items.size(), kNone);
  const bool any_same =
      !baseline.same_files.empty() && same_files(model, baseline, context, item_match);
  std::vector<Fingerprint> prints = open_fingerprints(model, shown_paths ? shown : context,
                                                      shown_paths, run_parts, item_match, any_same);
  pair_sorted(sorted_entries(baseline, model, prints, item_match), marker_match, item_match);
  if (!shown_paths && !any_same) model.fingerprints = std::move(prints);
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
