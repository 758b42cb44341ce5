#pragma once

// The report's formats: one row each, its renderer, and the pieces a document is made of.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/fingerprint.hpp"
#include "report/model.hpp"
#include "report/run_parts.hpp"

namespace notesweep {

enum class ReportFormat : std::uint8_t { Markdown, Json, Sarif, Github, Line };

// The Markdown report, byte for byte what generate_report has always given.
std::string render_markdown(const ReportModel& model);

// One JSON object: the statistics and the items.
std::string render_json(const ReportModel& model);

// A SARIF 2.1.0 log of one run. Locations are relative to the context's root.
std::string render_sarif(const ReportModel& model, const RenderContext& context);

// One GitHub Actions workflow command per item, the annotation SARIF's result would give.
std::string render_github(const ReportModel& model, const RenderContext& context);

// One line per marker, path:line:col: level: TYPE(ref): text, as compilers write them.
std::string render_line(const ReportModel& model, const RenderContext& context);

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
std::size_t line_item_size(const JudgedTodo& item);
void append_line_item(std::string& out, const JudgedTodo& item, const RenderContext& context);

// Each format's document around its items: the statistics, headings and closing parts.
// Markdown asks for one section's items at a time, the others for all at once.
std::string assemble_markdown(const ReportModel& model, const AppendItems& items);
std::string assemble_json(const ReportModel& model, const AppendItems& items);
std::string assemble_sarif(const ReportModel& model, const RenderContext& context,
                           const SarifArtifacts& artifacts, const AppendItems& items);
std::string assemble_github(const ReportModel& model, const AppendItems& items);
std::string assemble_line(const ReportModel& model, const AppendItems& items);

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
    {ReportFormat::Line, "line", render_line},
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
