#pragma once

// The report: one model of the records as the classifier judges them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/fingerprint.hpp"
#include "report/run_parts.hpp"
#include "report/tally.hpp"
#include "scan/judgement.hpp"
#include "scan/marker_sieve.hpp"

namespace notesweep {

// How a marker stands against a baseline report: None where the run has no baseline; Absent
// for a marker of the baseline that this run no longer finds.
enum class BaselineState : std::uint8_t { None, New, Unchanged, Absent };

struct BaselineNames {
  BaselineState state;
  std::string_view sarif;     // SARIF's baselineState, and a JSON record's "baseline"
  std::string_view count;     // the key of its count in JSON
  std::string_view markdown;  // the row of the Markdown report's statistics
};

// Row i names the state of value i.
inline constexpr BaselineNames kBaselineNames[] = {
    {BaselineState::None, "", "", ""},
    {BaselineState::New, "new", "new", "新增"},
    {BaselineState::Unchanged, "unchanged", "unchanged", "未变"},
    {BaselineState::Absent, "absent", "resolved", "已解决"},
};

static_assert([] {
  for (std::size_t i = 0; i < std::size(kBaselineNames); ++i) {
    if (static_cast<std::size_t>(kBaselineNames[i].state) != i) return false;
  }
  return true;
}());

constexpr const BaselineNames& names_of(BaselineState state) {
  return kBaselineNames[static_cast<std::size_t>(state)];
}

// Who last changed a marker's line and when, where the run asks (--blame).
struct MarkerBlame {
  std::string commit;  // 40 hex digits, all zeros for a line not committed
  std::string author;
  std::string email;
  std::string date;  // the author date, ISO 8601 with its offset
  std::string summary;
  // The commit is a shallow clone's boundary: the line may be older.
  bool boundary = false;
  std::int64_t time = 0;  // the author date in seconds since the epoch
};

// A record with what the classifier says of it.
struct JudgedTodo {
  const TodoInfo* todo;
  Priority priority;
  Category category;
  std::string_view suggestion;
  BaselineState baseline = BaselineState::None;
  const MarkerBlame* blame = nullptr;  // with --blame only
};

// A marker of the baseline that this run no longer finds, as SARIF shows it.
struct ResolvedMarker {
  std::string type;
  std::string uri;  // relative to SRCROOT, percent-encoded
  std::uint64_t line;
  std::string message;
  std::string reference;
  Priority priority;
  Fingerprint fingerprint;
};

// What every form of the report shows: each record judged once, the items in report order
// (by priority section, scan order within one), and the three statistics tables.
struct ReportModel {
  std::vector<JudgedTodo> items;
  TypeTally by_type;
  PriorityTally by_priority;
  CategoryTally by_category;
  // Set by compare_with_baseline: the items' states are then New or Unchanged.
  bool compared = false;
  // Items of each state, and the baseline's markers this run no longer finds.
  std::array<std::int32_t, std::size(kBaselineNames)> by_baseline{};
  // Those markers, in the baseline's order.
  std::vector<ResolvedMarker> resolved;
  // Every item has its blame (--blame).
  bool blamed = false;
  // The items' fingerprints in the run's context, where the baseline's compare made them
  // all: a format that shows them takes these rather than making them again.
  std::vector<Fingerprint> fingerprints;
};

// Keeps the items `keep` says yes to, in order, and counts the statistics of those alone;
// the baseline's resolved markers stay.
void keep_items(ReportModel& model, const std::function<bool(const JudgedTodo&)>& keep);

// The model refers to the records; they must outlive it. With `run_parts`, the records are
// judged and placed by parts on its threads; the model is the same.
ReportModel build_model(const std::vector<TodoInfo>& todos, const RunParts* run_parts = nullptr);
// The same of records in walk order where they lie, each given by its address; with `early`,
// the judgements made of them as the walk's parts ended are taken where it has them.
class EarlyParts;
ReportModel build_model(std::span<const TodoInfo* const> todos, const RunParts* run_parts,
                        const EarlyParts* early = nullptr);

// The model of the records `segments` hold (each a run of records in walk order, `place`
// its first one's place), from the tallies and judgements of the early parts: placed a run at
// a time, no record looked at. Nothing where a part did not judge its records or one has a
// type beyond the five, whose order in the table is the walk's.
std::optional<ReportModel> build_model(std::span<const RecordSegment> segments,
                                       const EarlyParts& early, const RunParts* run_parts);

struct ReportScope;

// What a renderer needs beyond the model.
struct RenderContext {
  // The directory the scan started from, which the records' paths begin with ("..", or "."
  // where the paths are an operand joined with the path below it).
  std::string_view root;
  // The root as an absolute path, for the SARIF base URI; empty where it is unknown.
  std::string_view root_directory;
  // What the SARIF log names as the tool's version.
  std::string_view version;
  // Inside a work tree: each record's path from its top, by the record's place in walk
  // order, which `records` tells from its address; empty for one outside it.
  // `root_directory` is then the top.
  std::span<const RecordSegment> records = {};
  std::span<const std::string_view> tree_paths = {};
  // The marker words of --marker, each with a SARIF rule.
  std::span<const std::string> marker_words = {};
  // --require-reference: the GitHub annotation of a marker without one says so.
  bool require_reference = false;
  // --format line: the path, numbers and marker word in a terminal's colours.
  bool color = false;
  // What the run covers, for the JSON and SARIF reports; none where they record none.
  const ReportScope* scope = nullptr;
  // With --blame, the commit the work tree stands on and where the repository lives, for
  // SARIF's versionControlProvenance; empty otherwise.
  std::string_view revision = {};
  std::string_view repository_uri = {};
  // The records' paths are from the top of the work tree though `tree_paths` is empty: their
  // items were made with those paths before the context was.
  bool items_from_top = false;
};

// The path a record goes by where it leaves this machine: SARIF's URI, GitHub's file= and
// the fingerprint of a marker (before percent-encoding).
std::string_view report_path(const TodoInfo& todo, const RenderContext& context);

// The fingerprint of each of the model's items, in item order. With `shown_paths` the path is
// the one the report shows rather than the name's own bytes, as a JSON report records it.
// With `run_parts` the items are hashed in parts on its threads.
std::vector<Fingerprint> item_fingerprints(const ReportModel& model, const RenderContext& context,
                                           bool shown_paths = false,
                                           const RunParts* run_parts = nullptr);

}  // namespace notesweep
