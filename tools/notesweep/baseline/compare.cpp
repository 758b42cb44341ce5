#include "baseline/compare.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "report/fingerprint.hpp"
#include "report/report_text.hpp"

namespace notesweep {

namespace {
// The baseline's markers by fingerprint, each matched at most once; the first of equal ones
// is matched first.
class MarkerIndex {
 public:
  explicit MarkerIndex(const std::vector<BaselineMarker>& markers) {
    std::size_t size = 16;
    while (size < 2 * markers.size()) size *= 2;
    slots_.assign(size, kEmpty);
    mask_ = size - 1;
    for (std::size_t m = 0; m < markers.size(); ++m) {
      std::size_t i = slot(*markers[m].fingerprint);
      while (slots_[i] != kEmpty) i = (i + 1) & mask_;
      slots_[i] = m;
    }
  }

  // The marker with `fingerprint` that no earlier call took, taken now.
  std::optional<std::size_t> take(const Fingerprint& fingerprint,
                                  const std::vector<BaselineMarker>& markers) {
    for (std::size_t i = slot(fingerprint); slots_[i] != kEmpty; i = (i + 1) & mask_) {
      const std::size_t m = slots_[i];
      if (m == kTaken || *markers[m].fingerprint != fingerprint) continue;
      slots_[i] = kTaken;
      return m;
    }
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kEmpty = SIZE_MAX;
  static constexpr std::size_t kTaken = SIZE_MAX - 1;

  std::size_t slot(const Fingerprint& f) const { return first_slot(f.hash ^ f.occurrence, mask_); }

  std::vector<std::size_t> slots_;
  std::size_t mask_ = 0;
};

// A JSON record as this run would show it: the record in `todo`, its URI in `uri`.
void show(const BaselineMarker& marker, const RenderContext& context, TodoInfo& todo,
          std::string& uri) {
  todo.file_path.assign(marker.location);
  todo.line_number = marker.line;
  todo.content.assign(marker.text);
  todo.todo_type.assign(marker.type);
  uri.clear();
  append_uri(uri, report_path(todo, context));
}

}  // namespace

void fingerprint_records(Baseline& baseline, std::string_view root) {
  if (baseline.form != BaselineForm::Json) return;
  RenderContext shown;
  shown.root = root;
  TodoInfo todo{{}, 0, {}, {}};
  std::string uri;
  OccurrenceCounter occurrences(baseline.markers.size());
  for (BaselineMarker& marker : baseline.markers) {
    show(marker, shown, todo, uri);
    marker.fingerprint = occurrences.next(marker_hash(uri, todo.todo_type, todo.content));
  }
}

void compare_with_baseline(ReportModel& model, Baseline baseline, const RenderContext& context,
                           const std::function<std::string(std::string_view)>& path_of,
                           const RunParts* run_parts) {
  // A JSON report's records get the fingerprints this run gives its markers by their shown
  // paths below the root.
  const bool json = baseline.form == BaselineForm::Json;
  RenderContext shown = context;
  shown.records = nullptr;
  shown.tree_paths = {};
  TodoInfo todo{{}, 0, {}, {}};
  std::string uri;
  if (json && !baseline.markers.empty() && !baseline.markers.front().fingerprint) {
    fingerprint_records(baseline, context.root);
  }
  MarkerIndex index(baseline.markers);
  std::vector<bool> matched(baseline.markers.size());
  const std::vector<Fingerprint> prints =
      item_fingerprints(model, json ? shown : context, json, run_parts);
  for (std::size_t i = 0; i < model.items.size(); ++i) {
    const std::optional<std::size_t> found = index.take(prints[i], baseline.markers);
    if (found) matched[*found] = true;
    model.items[i].baseline = found ? BaselineState::Unchanged : BaselineState::New;
    ++model.by_baseline[static_cast<std::size_t>(model.items[i].baseline)];
  }
  for (std::size_t i = 0; i < baseline.markers.size(); ++i) {
    if (matched[i]) continue;
    const BaselineMarker& marker = baseline.markers[i];
    ResolvedMarker& resolved = model.resolved.emplace_back(
        ResolvedMarker{std::string(marker.type), std::string(marker.location), marker.line,
                       std::string(marker.text), std::string(marker.reference), marker.priority,
                       *marker.fingerprint});
    if (!json) continue;
    show(marker, shown, todo, uri);
    resolved.message = alert_message(todo);
    if (path_of) {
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
