#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "report/formats.hpp"

namespace notesweep {

namespace {

// Items rendered by one part: its text stays below the size the allocator maps on its own.
constexpr std::size_t kPartItems = 128;

struct Range {
  std::size_t begin, end;
};

// The items in parts, none across the start of a section: Markdown asks for a section at a
// time.
std::vector<Range> split(const ReportModel& model) {
  std::vector<Range> ranges;
  std::size_t begin = 0;
  while (begin < model.items.size()) {
    std::size_t end = begin;
    const Priority section = model.items[begin].priority;
    while (end < model.items.size() && end - begin < kPartItems &&
           model.items[end].priority == section) {
      ++end;
    }
    ranges.push_back({begin, end});
    begin = end;
  }
  return ranges;
}

}  // namespace

DocumentParts document_parts(ReportFormat format, const ReportModel& model,
                             const RenderContext& context, const RunParts* run_parts) {
  const FormatRow& row = row_of(format);
  DocumentParts parts;
  if (row.fingerprints) parts.fingerprints = item_fingerprints(model, context, false, run_parts);
  if (row.artifacts) parts.artifacts = sarif_artifacts(model, context);
  while (parts.first_shown < model.items.size() &&
         model.items[parts.first_shown].baseline == BaselineState::Unchanged) {
    ++parts.first_shown;
  }
  return parts;
}

std::vector<std::string> render_pieces(ReportFormat format, const ReportModel& model,
                                       const RenderContext& context, const RunParts& run_parts) {
  const FormatRow& row = row_of(format);
  std::vector<std::string> pieces;
  const std::vector<Range> ranges = split(model);
  if (ranges.size() < 2) {
    pieces.push_back(row.render(model, context));
    return pieces;
  }
  const DocumentParts parts = document_parts(format, model, context, &run_parts);
  std::vector<std::string> texts(ranges.size());
  run_parts(ranges.size(), [&](std::size_t part) {
    std::string& out = texts[part];
    std::size_t size = 0;
    for (std::size_t i = ranges[part].begin; i < ranges[part].end; ++i) {
      size += row.item_size(model.items[i]);
    }
    out.reserve(size);
    for (std::size_t i = ranges[part].begin; i < ranges[part].end; ++i) {
      row.append_item(out, model, i, context, parts);
    }
  });

  // The document's own text so far is a piece, and each part after it another: nothing is
  // copied, and the assembler's buffer holds only the text around the items.
  pieces.reserve(texts.size() + 2 * std::size(kPriorityNames) + 2);
  const AppendItems items{
      0, [&](std::string& out, std::size_t begin, std::size_t end) {
        if (!out.empty()) pieces.push_back(std::exchange(out, {}));
        auto part = std::ranges::lower_bound(ranges, begin, {}, &Range::begin);
        for (; part != ranges.end() && part->end <= end; ++part) {
          pieces.push_back(std::move(texts[static_cast<std::size_t>(part - ranges.begin())]));
        }
      }};
  pieces.push_back(row.assemble(model, context, parts, items));
  return pieces;
}

std::string render_whole(ReportFormat format, const ReportModel& model,
                         const RenderContext& context) {
  const FormatRow& row = row_of(format);
  const DocumentParts parts = document_parts(format, model, context);
  std::size_t size = 0;
  for (const JudgedTodo& item : model.items) size += row.item_size(item);
  return row.assemble(model, context, parts,
                      {size, [&](std::string& out, std::size_t begin, std::size_t end) {
                         for (std::size_t i = begin; i < end; ++i) {
                           row.append_item(out, model, i, context, parts);
                         }
                       }});
}

std::string render_in_parts(ReportFormat format, const ReportModel& model,
                            const RenderContext& context, const RunParts& run_parts) {
  const std::vector<std::string> pieces = render_pieces(format, model, context, run_parts);
  std::size_t size = 0;
  for (const std::string& piece : pieces) size += piece.size();
  std::string document;
  document.reserve(size);
  for (const std::string& piece : pieces) document.append(piece);
  return document;
}

}  // namespace notesweep
