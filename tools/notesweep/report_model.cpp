#include <array>
#include <unordered_map>
#include <vector>

#include "fingerprint.hpp"
#include "report_formats.hpp"
#include "report_text.hpp"
#include "todo_classifier.hpp"

namespace notesweep {

namespace {

struct FingerprintHash {
  std::size_t operator()(const Fingerprint& f) const {
    return static_cast<std::size_t>(f.hash ^ (std::uint64_t{f.occurrence} * 0x9E3779B97F4A7C15));
  }
};

// A JSON record in the form SARIF records a marker: its URI and fingerprint as this run makes
// them, its message.
void place(BaselineMarker& marker, const RenderContext& context, OccurrenceCounter& occurrences) {
  TodoInfo todo{std::move(marker.location), marker.line, std::move(marker.text), marker.type};
  marker.location.clear();
  append_uri(marker.location, report_path(todo, context));
  marker.fingerprint = occurrences.next(marker_hash(marker.location, todo.todo_type, todo.content));
  marker.text = alert_message(todo);
}

}  // namespace

ReportModel build_model(const std::vector<TodoInfo>& todos) {
  const TodoClassifier classifier;
  ReportModel model;
  std::vector<Judgement> judged;
  judged.reserve(todos.size());
  for (const TodoInfo& todo : todos) {
    const Judgement judgement = classifier.classify(todo);
    model.by_type.add(todo.todo_type);
    model.by_priority.add(judgement.priority);
    model.by_category.add(judgement.category);
    judged.push_back(judgement);
  }

  // Report order: the sections from high to low, scan order within each, placed by a
  // counting sort over the priority tally.
  std::array<std::size_t, kPriorityCount> next{};
  for (std::size_t p = 1; p < kPriorityCount; ++p) {
    next[p] = next[p - 1] + static_cast<std::size_t>(model.by_priority.counts[p - 1]);
  }
  model.items.resize(todos.size());
  for (std::size_t i = 0; i < todos.size(); ++i) {
    const auto [priority, category] = judged[i];
    model.items[next[index_of(priority)]++] = {
        &todos[i], priority, category, classifier.generate_solution(todos[i], priority, category)};
  }
  return model;
}

void compare_with_baseline(ReportModel& model, Baseline baseline, const RenderContext& context) {
  // A JSON report records the path as shown, so this run's markers are matched by theirs.
  const bool shown_paths = baseline.form == BaselineForm::Json;
  if (shown_paths) {
    OccurrenceCounter occurrences;
    for (BaselineMarker& marker : baseline.markers) place(marker, context, occurrences);
  }
  std::unordered_map<Fingerprint, std::size_t, FingerprintHash> index;
  index.reserve(baseline.markers.size());
  for (std::size_t i = 0; i < baseline.markers.size(); ++i) {
    index.emplace(*baseline.markers[i].fingerprint, i);
  }
  std::vector<bool> matched(baseline.markers.size());
  const std::vector<Fingerprint> prints = item_fingerprints(model, context, shown_paths);
  for (std::size_t i = 0; i < model.items.size(); ++i) {
    auto found = index.find(prints[i]);
    const bool unchanged = found != index.end() && !matched[found->second];
    if (unchanged) matched[found->second] = true;
    model.items[i].baseline = unchanged ? BaselineState::Unchanged : BaselineState::New;
    ++model.by_baseline[static_cast<std::size_t>(model.items[i].baseline)];
  }
  for (std::size_t i = 0; i < baseline.markers.size(); ++i) {
    if (!matched[i]) model.resolved.push_back(std::move(baseline.markers[i]));
  }
  model.by_baseline[static_cast<std::size_t>(BaselineState::Absent)] =
      static_cast<std::int32_t>(model.resolved.size());
  model.compared = true;
}

}  // namespace notesweep
