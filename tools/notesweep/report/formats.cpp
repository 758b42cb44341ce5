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

// Each hash's count among the hashes up to it, in one pass over a table of open addressing
// (a slot with count 0 is free), placed by the hash's top bits after a multiply.
std::vector<std::uint32_t> count_in_order(const std::vector<std::uint64_t>& hashes) {
  int bits = 4;
  while ((std::size_t{1} << bits) < 2 * hashes.size()) ++bits;
  const std::size_t slots = std::size_t{1} << bits;
  struct Slot {
    std::uint64_t hash;
    std::uint32_t count;
  };
  std::vector<Slot> table(slots);
  std::vector<std::uint32_t> counts(hashes.size());
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    std::size_t at = static_cast<std::size_t>((hashes[i] * 0x9e3779b97f4a7c15u) >> (64 - bits));
    while (table[at].count != 0 && table[at].hash != hashes[i]) at = (at + 1) & (slots - 1);
    table[at].hash = hashes[i];
    counts[i] = ++table[at].count;
  }
  return counts;
}

}  // namespace

std::vector<std::string> render_pieces(ReportFormat format, const ReportModel& model,
                                       const RenderContext& context, const RunParts& run_parts) {
  std::vector<std::string> pieces;
  const std::vector<Range> ranges = split(model);
  if (ranges.size() < 2) {
    pieces.push_back(row_of(format).render(model, context));
    return pieces;
  }

  // A fingerprint counts the equal markers before it in the whole report: the hashes are made
  // by parts, the counting in one pass.
  std::vector<std::uint64_t> hashes;
  std::vector<std::uint32_t> occurrences;
  if (format == ReportFormat::Sarif) {
    hashes.resize(model.items.size());
    run_parts(ranges.size(), [&](std::size_t part) {
      for (std::size_t i = ranges[part].begin; i < ranges[part].end; ++i) {
        hashes[i] = sarif_marker_hash(model.items[i], context);
      }
    });
    occurrences = count_in_order(hashes);
  }

  // A result's file among the log's artifacts, in the order of the first results.
  const SarifArtifacts artifacts =
      format == ReportFormat::Sarif ? sarif_artifacts(model, context) : SarifArtifacts{};

  std::vector<std::string> texts(ranges.size());
  run_parts(ranges.size(), [&](std::size_t part) {
    std::string& out = texts[part];
    std::size_t size = 0;
    for (std::size_t i = ranges[part].begin; i < ranges[part].end; ++i) {
      const JudgedTodo& item = model.items[i];
      switch (format) {
        case ReportFormat::Markdown:
          size += markdown_item_size(item);
          break;
        case ReportFormat::Json:
          size += json_item_size(item);
          break;
        case ReportFormat::Sarif:
          size += sarif_item_size(item);
          break;
        case ReportFormat::Github:
          size += github_item_size(item);
          break;
        case ReportFormat::Line:
          size += line_item_size(item);
          break;
      }
    }
    out.reserve(size);
    for (std::size_t i = ranges[part].begin; i < ranges[part].end; ++i) {
      const JudgedTodo& item = model.items[i];
      switch (format) {
        case ReportFormat::Markdown:
          append_markdown_item(out, item);
          break;
        case ReportFormat::Json:
          append_json_item(out, item, i == 0);
          break;
        case ReportFormat::Sarif:
          append_sarif_item(out, item, context, {hashes[i], occurrences[i]}, artifacts.index_of(i),
                            i == 0);
          break;
        case ReportFormat::Github:
          append_github_item(out, item, context);
          break;
        case ReportFormat::Line:
          append_line_item(out, item, context);
          break;
      }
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
  std::string tail;
  switch (format) {
    case ReportFormat::Markdown:
      tail = assemble_markdown(model, items);
      break;
    case ReportFormat::Json:
      tail = assemble_json(model, items);
      break;
    case ReportFormat::Sarif:
      tail = assemble_sarif(model, context, artifacts, items);
      break;
    case ReportFormat::Github:
      tail = assemble_github(model, items);
      break;
    case ReportFormat::Line:
      tail = assemble_line(model, items);
      break;
  }
  pieces.push_back(std::move(tail));
  return pieces;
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
