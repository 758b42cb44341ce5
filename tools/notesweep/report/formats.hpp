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

enum class ReportFormat : std::uint8_t { Markdown, Json, Sarif, Github, Line, Gitlab };

// The Markdown report, byte for byte what generate_report has always given.
std::string render_markdown(const ReportModel& model);

// One JSON object: the scope, the statistics and the items.
std::string render_json(const ReportModel& model, const RenderContext& context = {});

// A SARIF 2.1.0 log of one run. Locations are relative to the context's root.
std::string render_sarif(const ReportModel& model, const RenderContext& context);

// One GitHub Actions workflow command per item, the annotation SARIF's result would give.
std::string render_github(const ReportModel& model, const RenderContext& context);

// One line per marker, path:line:col: level: TYPE(ref): text, as compilers write them.
std::string render_line(const ReportModel& model, const RenderContext& context);
// GitLab's Code Quality report: a JSON array of the items (the new ones, against a
// baseline), with SARIF's fingerprints.
std::string render_gitlab(const ReportModel& model, const RenderContext& context);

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

// What a document's items need of the whole report, made once before its items.
struct DocumentParts {
  std::vector<Fingerprint> fingerprints;  // by item, where the format shows them
  SarifArtifacts artifacts;
  // The first item that is not unchanged: it opens a list of the changed items only.
  std::size_t first_shown = 0;
};

// The parts of `format`'s row, its fingerprints made by parts on `run_parts` where given.
DocumentParts document_parts(ReportFormat format, const ReportModel& model,
                             const RenderContext& context, const RunParts* run_parts = nullptr);

// Each format's item, made in the one place: its bytes exactly as the document holds them.
// `first` is whether the item opens the document's list of items.
std::size_t markdown_item_size(const JudgedTodo& item);
void append_markdown_item(std::string& out, const JudgedTodo& item);
std::size_t json_item_size(const JudgedTodo& item);
void append_json_item(std::string& out, const JudgedTodo& item, const RenderContext& context,
                      bool first);
std::size_t sarif_item_size(const JudgedTodo& item);
// `fingerprint` is its item_fingerprints entry; `artifact` is the index of its file in the
// log's artifacts, where it has one.
void append_sarif_item(std::string& out, const JudgedTodo& item, const RenderContext& context,
                       const Fingerprint& fingerprint, std::optional<std::uint64_t> artifact,
                       bool first);
std::size_t github_item_size(const JudgedTodo& item);
void append_github_item(std::string& out, const JudgedTodo& item, const RenderContext& context);
std::size_t line_item_size(const JudgedTodo& item);
void append_line_item(std::string& out, const JudgedTodo& item, const RenderContext& context);
std::size_t gitlab_item_size(const JudgedTodo& item);
// Nothing for an unchanged item; `first` is whether none was written before it.
void append_gitlab_item(std::string& out, const JudgedTodo& item, const RenderContext& context,
                        const Fingerprint& fingerprint, bool first);

// A marker's blame as JSON records and SARIF results' properties carry it.
class JsonWriter;
std::size_t blame_size(const MarkerBlame& blame);
void append_blame(JsonWriter& json, const MarkerBlame& blame);

// Each format's document around its items: the statistics, headings and closing parts.
// Markdown asks for one section's items at a time, the others for all at once.
std::string assemble_markdown(const ReportModel& model, const AppendItems& items);
std::string assemble_json(const ReportModel& model, const RenderContext& context,
                          const AppendItems& items);
std::string assemble_sarif(const ReportModel& model, const RenderContext& context,
                           const SarifArtifacts& artifacts, const AppendItems& items);
std::string assemble_github(const ReportModel& model, const AppendItems& items);
std::string assemble_line(const ReportModel& model, const AppendItems& items);
std::string assemble_gitlab(const ReportModel& model, const AppendItems& items);

// The report in `format`, its items made by parts on the threads of `run_parts`, as pieces
// whose bytes one after another are those the format's row renders.
std::vector<std::string> render_pieces(ReportFormat format, const ReportModel& model,
                                       const RenderContext& context, const RunParts& run_parts);

// Takes the document's pieces one after another, each its own to keep or let go.
using TakePiece = std::function<void(std::string piece)>;

// The pieces of render_pieces, each handed to `take` once it and every one before it are
// made, one call at a time on any of the threads: the document is never held whole, and a
// `take` that waits holds back the making of the pieces far behind.
void render_in_order(ReportFormat format, const ReportModel& model, const RenderContext& context,
                     const RunParts& run_parts, const TakePiece& take);

// The report in `format` made on this thread through the parts of its row.
std::string render_whole(ReportFormat format, const ReportModel& model,
                         const RenderContext& context);

// The same pieces joined into one document.
std::string render_in_parts(ReportFormat format, const ReportModel& model,
                            const RenderContext& context, const RunParts& run_parts);

// One format: its name, its whole renderer, and the parts a document is made of in parts.
struct FormatRow {
  ReportFormat format;
  std::string_view name;  // the --format value
  std::string (*render)(const ReportModel&, const RenderContext&);
  // What its items need made once: fingerprints, artifacts.
  bool fingerprints;
  bool artifacts;
  std::size_t (*item_size)(const JudgedTodo&);
  // Item `i` of the model.
  void (*append_item)(std::string& out, const ReportModel& model, std::size_t i,
                      const RenderContext& context, const DocumentParts& parts);
  std::string (*assemble)(const ReportModel& model, const RenderContext& context,
                          const DocumentParts& parts, const AppendItems& items);
};

// Row i is the format of value i.
inline constexpr FormatRow kFormatRows[] = {
    {ReportFormat::Markdown, "markdown",
     [](const ReportModel& model, const RenderContext&) { return render_markdown(model); }, false,
     false, markdown_item_size,
     [](std::string& out, const ReportModel& model, std::size_t i, const RenderContext&,
        const DocumentParts&) { append_markdown_item(out, model.items[i]); },
     [](const ReportModel& model, const RenderContext&, const DocumentParts&,
        const AppendItems& items) { return assemble_markdown(model, items); }},
    {ReportFormat::Json, "json",
     [](const ReportModel& model, const RenderContext& context) {
       return render_json(model, context);
     },
     false, false, json_item_size,
     [](std::string& out, const ReportModel& model, std::size_t i, const RenderContext& context,
        const DocumentParts&) { append_json_item(out, model.items[i], context, i == 0); },
     [](const ReportModel& model, const RenderContext& context, const DocumentParts&,
        const AppendItems& items) { return assemble_json(model, context, items); }},
    {ReportFormat::Sarif, "sarif", render_sarif, true, true, sarif_item_size,
     [](std::string& out, const ReportModel& model, std::size_t i, const RenderContext& context,
        const DocumentParts& parts) {
       append_sarif_item(out, model.items[i], context, parts.fingerprints[i],
                         parts.artifacts.index_of(i), i == 0);
     },
     [](const ReportModel& model, const RenderContext& context, const DocumentParts& parts,
        const AppendItems& items) {
       return assemble_sarif(model, context, parts.artifacts, items);
     }},
    {ReportFormat::Github, "github", render_github, false, false, github_item_size,
     [](std::string& out, const ReportModel& model, std::size_t i, const RenderContext& context,
        const DocumentParts&) { append_github_item(out, model.items[i], context); },
     [](const ReportModel& model, const RenderContext&, const DocumentParts&,
        const AppendItems& items) { return assemble_github(model, items); }},
    {ReportFormat::Line, "line", render_line, false, false, line_item_size,
     [](std::string& out, const ReportModel& model, std::size_t i, const RenderContext& context,
        const DocumentParts&) { append_line_item(out, model.items[i], context); },
     [](const ReportModel& model, const RenderContext&, const DocumentParts&,
        const AppendItems& items) { return assemble_line(model, items); }},
    {ReportFormat::Gitlab, "gitlab", render_gitlab, true, false, gitlab_item_size,
     [](std::string& out, const ReportModel& model, std::size_t i, const RenderContext& context,
        const DocumentParts& parts) {
       append_gitlab_item(out, model.items[i], context, parts.fingerprints[i],
                          i == parts.first_shown);
     },
     [](const ReportModel& model, const RenderContext&, const DocumentParts&,
        const AppendItems& items) { return assemble_gitlab(model, items); }},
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
