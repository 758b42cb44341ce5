#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "report_formats.hpp"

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

std::string render_in_parts(ReportFormat format, const ReportModel& model,
                            const RenderContext& context, const RunParts& run_parts) {
  const std::vector<Range> ranges = split(model);
  if (ranges.size() < 2) return row_of(format).render(model, context);

  // A fingerprint counts the equal markers before it in the whole report: the hashes are made
  // by parts, the counting in one pass.
  std::vector<std::uint32_t> occurrences;
  if (format == ReportFormat::Sarif) {
    std::vector<std::uint64_t> hashes(model.items.size());
    run_parts(ranges.size(), [&](std::size_t part) {
      for (std::size_t i = ranges[part].begin; i < ranges[part].end; ++i) {
        hashes[i] = sarif_marker_hash(model.items[i], context);
      }
    });
    occurrences.resize(hashes.size());
    std::unordered_map<std::uint64_t, std::uint32_t> seen;
    seen.reserve(hashes.size());
    for (std::size_t i = 0; i < hashes.size(); ++i) occurrences[i] = ++seen[hashes[i]];
  }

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
          append_sarif_item(out, item, context, occurrences[i], i == 0);
          break;
        case ReportFormat::Github:
          append_github_item(out, item, context);
          break;
      }
    }
  });

  std::size_t size = 0;
  for (const std::string& text : texts) size += text.size();
  // The parts that cover [begin, end), in order, each given up once it is in: the document
  // and its parts are never both whole.
  const AppendItems items{size, [&](std::string& out, std::size_t begin, std::size_t end) {
                            auto part = std::ranges::lower_bound(ranges, begin, {}, &Range::begin);
                            for (; part != ranges.end() && part->end <= end; ++part) {
                              std::string& text =
                                  texts[static_cast<std::size_t>(part - ranges.begin())];
                              out.append(text);
                              std::string().swap(text);
                            }
                          }};
  switch (format) {
    case ReportFormat::Markdown:
      return assemble_markdown(model, items);
    case ReportFormat::Json:
      return assemble_json(model, items);
    case ReportFormat::Sarif:
      return assemble_sarif(model, context, items);
    case ReportFormat::Github:
      return assemble_github(model, items);
  }
  return {};
}

}  // namespace notesweep
