#pragma once

// The report: one model of the records as the classifier judges them, and its renderers.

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

#include "baseline.hpp"
#include "fingerprint.hpp"
#include "judgement.hpp"
#include "marker_scan.hpp"
#include "tally.hpp"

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

// A record with what the classifier says of it.
struct JudgedTodo {
  const TodoInfo* todo;
  Priority priority;
  Category category;
  std::string_view suggestion;
  BaselineState baseline = BaselineState::None;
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
};

// The model refers to the records; they must outlive it.
ReportModel build_model(const std::vector<TodoInfo>& todos);

// The same model, its records judged and placed by parts on the threads of `run_parts`.
ReportModel build_model(const std::vector<TodoInfo>& todos, const RunParts& run_parts);

enum class ReportFormat : std::uint8_t { Markdown, Json, Sarif, Github };

// What a renderer needs beyond the model.
struct RenderContext {
  // The directory the scan started from, which the records' paths begin with ("..", or "."
  // where the paths are an operand joined with the path below it).
  std::string_view root;
  // The root as an absolute path, for the SARIF base URI; empty where it is unknown.
  std::string_view root_directory;
  // What the SARIF log names as the tool's version.
  std::string_view version;
  // Inside a work tree: each record's path from its top, by the record's place among
  // `records`; empty for one outside it. `root_directory` is then the top.
  const TodoInfo* records = nullptr;
  std::span<const std::string> tree_paths = {};
  // The marker words of --marker, each with a SARIF rule.
  std::span<const std::string> marker_words = {};
  // --require-reference: the GitHub annotation of a marker without one says so.
  bool require_reference = false;
};

// The path a record goes by where it leaves this machine: SARIF's URI, GitHub's file= and
// the fingerprint of a marker (before percent-encoding).
std::string_view report_path(const TodoInfo& todo, const RenderContext& context);

// Marks each item New or Unchanged by whether the baseline holds its fingerprint, counts the
// states and keeps the markers of the baseline that no item matched. A JSON report names
// files as the walk did: its records and this run's are matched by those names, and
// `path_of` gives a record that is gone the path report_path would (where it is empty, its
// path below the root).
// With `run_parts` the items' fingerprints are made in parts on its threads.
void compare_with_baseline(ReportModel& model, Baseline baseline, const RenderContext& context,
                           const std::function<std::string(std::string_view)>& path_of = {},
                           const RunParts* run_parts = nullptr);
// Gives a JSON report's records the fingerprints that a run from `root` gives its markers,
// which compare_with_baseline would otherwise; a SARIF log carries its own.
void fingerprint_records(Baseline& baseline, std::string_view root);

// The Markdown report, byte for byte what generate_report has always given.
std::string render_markdown(const ReportModel& model);

// One JSON object: the statistics and the items.
std::string render_json(const ReportModel& model);

// A SARIF 2.1.0 log of one run. Locations are relative to the context's root.
std::string render_sarif(const ReportModel& model, const RenderContext& context);

// One GitHub Actions workflow command per item, the annotation SARIF's result would give.
std::string render_github(const ReportModel& model, const RenderContext& context);

// The statistics tables in Markdown, for a CI job's summary page.
std::string render_step_summary(const ReportModel& model);

// The text of the items a document holds, made by its caller: one item after another, or by
// parts on threads and joined in order.
struct AppendItems {
  std::size_t size;  // about the bytes of all the items' text
  // Appends the text of the items [begin, end) of the model, in report order.
  std::function<void(std::string& out, std::size_t begin, std::size_t end)> append;
};

// The files of the items read as a chosen file type, each once in report order with its
// language (SARIF's artifacts), and each item's index among them. Empty, at the cost of one
// look at each item, where the run chose no type.
struct SarifArtifacts {
  std::vector<std::pair<std::string, std::string_view>> files;  // URI, sourceLanguage
  std::vector<std::optional<std::uint64_t>> of_item;            // empty without files

  std::optional<std::uint64_t> index_of(std::size_t item) const {
    return of_item.empty() ? std::nullopt : of_item[item];
  }
};
SarifArtifacts sarif_artifacts(const ReportModel& model, const RenderContext& context);

// Each format's item, made in the one place: its bytes exactly as the document holds them.
// `first` is whether the item opens the document's list of items.
std::size_t markdown_item_size(const JudgedTodo& item);
void append_markdown_item(std::string& out, const JudgedTodo& item);
std::size_t json_item_size(const JudgedTodo& item);
void append_json_item(std::string& out, const JudgedTodo& item, bool first);
std::size_t sarif_item_size(const JudgedTodo& item);
// `fingerprint` is its sarif_marker_hash with the count of the items up to it, in report
// order, of that hash; `artifact` is the index of its file in the log's artifacts, where it
// has one.
void append_sarif_item(std::string& out, const JudgedTodo& item, const RenderContext& context,
                       const Fingerprint& fingerprint, std::optional<std::uint64_t> artifact,
                       bool first);
// What tells equal markers of one file apart only by their order.
std::uint64_t sarif_marker_hash(const JudgedTodo& item, const RenderContext& context);
std::size_t github_item_size(const JudgedTodo& item);
void append_github_item(std::string& out, const JudgedTodo& item, const RenderContext& context);

// Each format's document around its items: the statistics, headings and closing parts.
// Markdown asks for one section's items at a time, the others for all at once.
std::string assemble_markdown(const ReportModel& model, const AppendItems& items);
std::string assemble_json(const ReportModel& model, const AppendItems& items);
std::string assemble_sarif(const ReportModel& model, const RenderContext& context,
                           const SarifArtifacts& artifacts, const AppendItems& items);
std::string assemble_github(const ReportModel& model, const AppendItems& items);

// The report in `format`, its items made by parts on the threads of `run_parts`, as pieces
// whose bytes one after another are those the format's row renders.
std::vector<std::string> render_pieces(ReportFormat format, const ReportModel& model,
                                       const RenderContext& context, const RunParts& run_parts);

// The same pieces joined into one document.
std::string render_in_parts(ReportFormat format, const ReportModel& model,
                            const RenderContext& context, const RunParts& run_parts);

struct FormatRow {
  ReportFormat format;
  std::string_view name;  // the --format value
  std::string (*render)(const ReportModel&, const RenderContext&);
};

// Row i is the format of value i.
inline constexpr FormatRow kFormatRows[] = {
    {ReportFormat::Markdown, "markdown",
     [](const ReportModel& model, const RenderContext&) { return render_markdown(model); }},
    {ReportFormat::Json, "json",
     [](const ReportModel& model, const RenderContext&) { return render_json(model); }},
    {ReportFormat::Sarif, "sarif", render_sarif},
    {ReportFormat::Github, "github", render_github},
};

static_assert([] {
  for (std::size_t i = 0; i < std::size(kFormatRows); ++i) {
    if (static_cast<std::size_t>(kFormatRows[i].format) != i) return false;
  }
  return true;
}());

constexpr const FormatRow& row_of(ReportFormat format) {
  return kFormatRows[static_cast<std::size_t>(format)];
}

}  // namespace notesweep
