/*
 * Turns scanned markers into the model a report is rendered from, and sets that model against an
 * earlier report. build_model judges each record, tallies it, then places it by a counting sort
 * over the priorities; the overload with run_parts does this in parts that write to separate
 * places. compare_with_baseline needs a model already built: it pairs items with the earlier
 * markers by fingerprint through MarkerIndex and lists the earlier ones left over as resolved.
 * Items point into the caller's records, which must outlive the model and stay where they are.
 */
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "fingerprint.hpp"
#include "report_formats.hpp"
#include "report_text.hpp"
#include "todo_classifier.hpp"

namespace notesweep {

namespace {

// The baseline's markers by fingerprint, each matched at most once; the first of equal ones
// is matched first.
class MarkerIndex {
 public:
  explicit MarkerIndex(const std::vector<BaselineMarker>& markers) {
    // At least two slots for each marker, in a power of two so that `& mask_` wraps the probe: 8
    // markers get 16 slots, 9 get 32. The slots left empty are what ends a search.
    std::size_t size = 16;
    while (size < 2 * markers.size()) size *= 2;
    slots_.assign(size, kEmpty);
    mask_ = size - 1;
    for (std::size_t m = 0; m < markers.size(); ++m) {
      // The optional must hold a fingerprint by now, as it is dereferenced here and in take().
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
      // A taken slot is stepped over and does not end the search, since markers placed further
      // along the same probe must stay reachable. kTaken is tested first because it is no index
      // into `markers`.
      if (m == kTaken || *markers[m].fingerprint != fingerprint) continue;
      slots_[i] = kTaken;
      return m;
    }
    return std::nullopt;
  }

 private:
  // Neither value can be a marker's index, so one array holds both a slot's state and its marker.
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

// Records judged by one part of a run on threads.
constexpr std::size_t kPartRecords = 512;

// Where each section's items begin: a counting sort over the priority tally.
std::array<std::size_t, kPriorityCount> section_starts(const PriorityTally& by_priority) {
  std::array<std::size_t, kPriorityCount> next{};
  for (std::size_t p = 1; p < kPriorityCount; ++p) {
    // Counts of 2, 0 and 3 give starts of 0, 2 and 2: an empty section shares its start with the
    // next one.
    next[p] = next[p - 1] + static_cast<std::size_t>(by_priority.counts[p - 1]);
  }
  return next;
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

  // Report order: the sections from high to low, scan order within each.
  std::array<std::size_t, kPriorityCount> next = section_starts(model.by_priority);
  // Sized before anything is placed, as the items are written by index and not one after another.
  model.items.resize(todos.size());
  for (std::size_t i = 0; i < todos.size(); ++i) {
    const auto [priority, category] = judged[i];
    model.items[next[index_of(priority)]++] = {
        &todos[i], priority, category, classifier.generate_solution(todos[i], priority, category)};
  }
  return model;
}

void fingerprint_records(Baseline& baseline, std::string_view root) {
  if (baseline.form != BaselineForm::Json) return;
  RenderContext shown;
  shown.root = root;
  TodoInfo todo{{}, 0, {}, {}};
  std::string uri;
  OccurrenceCounter occurrences(baseline.markers.size());
  for (BaselineMarker& marker : baseline.markers) {
    show(marker, shown, todo, uri);
    // Done in the markers' stored order, since an occurrence depends on the equal markers before
    // it.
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
  // The first marker answers for all: fingerprint_records sets every one of a JSON report's, so it
  // is not run again where the caller has already done so.
  if (json && !baseline.markers.empty() && !baseline.markers.front().fingerprint) {
    fingerprint_records(baseline, context.root);
  }
  // Built only once the fingerprints are there. It holds positions in baseline.markers, as
  // `matched` does, so that vector must keep its order from here on.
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
    // The strings are copied because `baseline` is a by-value parameter and ends with this call,
    // while the model lives on.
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
      // Pairing is over by now, so a hash made from another path changes only what is shown.
      resolved.fingerprint.hash = marker_hash(uri, todo.todo_type, todo.content);
    }
    resolved.uri = uri;
  }
  model.by_baseline[static_cast<std::size_t>(BaselineState::Absent)] =
      static_cast<std::int32_t>(model.resolved.size());
  model.compared = true;
}

// Gives the same model as the serial overload, which it calls where there is less than two parts'
// work. run_parts must not return before its parts are done: the joining below reads their
// tallies, and the second run reads their judgements.
ReportModel build_model(const std::vector<TodoInfo>& todos, const RunParts& run_parts) {
  // Rounds up: 512 records make 1 part, 513 make 2.
  const std::size_t parts = (todos.size() + kPartRecords - 1) / kPartRecords;
  if (parts < 2) return build_model(todos);
  struct Part {
    TypeTally by_type;
    PriorityTally by_priority;
    CategoryTally by_category;
    std::array<std::size_t, kPriorityCount> next{};
  };
  std::vector<Part> tallies(parts);
  std::vector<Judgement> judged(todos.size());
  run_parts(parts, [&](std::size_t part) {
    const TodoClassifier classifier;
    // A part writes only its own tally and its own range of `judged`, so the threads need no lock.
    Part& tally = tallies[part];
    const std::size_t end = std::min(todos.size(), (part + 1) * kPartRecords);
    for (std::size_t i = part * kPartRecords; i < end; ++i) {
      judged[i] = classifier.classify(todos[i]);
      tally.by_type.add(todos[i].todo_type);
      tally.by_priority.add(judged[i].priority);
      tally.by_category.add(judged[i].category);
    }
  });

  // The tallies joined in walk order, which keeps the other types in the order first met,
  // and each part's first place in each section.
  ReportModel model;
  for (const Part& tally : tallies) {
    model.by_type.add(tally.by_type);
    model.by_priority.add(tally.by_priority);
    model.by_category.add(tally.by_category);
  }
  std::array<std::size_t, kPriorityCount> next = section_starts(model.by_priority);
  for (Part& tally : tallies) {
    // If part 0 has 3 records of the first priority and part 1 has 2, part 0 fills places 0 to 2
    // and part 1 starts at 3. Scan order thus holds whichever part finishes first.
    tally.next = next;
    for (std::size_t p = 0; p < kPriorityCount; ++p) {
      next[p] += static_cast<std::size_t>(tally.by_priority.counts[p]);
    }
  }
  // Sized before the threads start, as they write to separate elements of a vector that must not
  // grow meanwhile.
  model.items.resize(todos.size());
  run_parts(parts, [&](std::size_t part) {
    const TodoClassifier classifier;
    std::array<std::size_t, kPriorityCount>& place = tallies[part].next;
    const std::size_t end = std::min(todos.size(), (part + 1) * kPartRecords);
    for (std::size_t i = part * kPartRecords; i < end; ++i) {
      const auto [priority, category] = judged[i];
      model.items[place[index_of(priority)]++] = {
          &todos[i], priority, category,
          classifier.generate_solution(todos[i], priority, category)};
    }
  });
  return model;
}

}  // namespace notesweep
