#include "report/early_parts.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <new>

#include "report/classifier.hpp"
#include "report/report_text.hpp"

namespace notesweep {

namespace {

struct EarlyItem {
  ReportFormat format;
  bool fingerprinted;
  std::size_t (*size)(const JudgedTodo&);
  void (*append)(std::string& out, const JudgedTodo& item, const RenderContext& context,
                 const Fingerprint& fingerprint);
};

// The formats whose items are made early, each item as the document holds it, a JSON item
// and a SARIF result with the comma that every one but the first opens with.
constexpr EarlyItem kEarlyItems[] = {
    {ReportFormat::Markdown, false, markdown_item_size,
     [](std::string& out, const JudgedTodo& item, const RenderContext&, const Fingerprint&) {
       append_markdown_item(out, item);
     }},
    {ReportFormat::Json, false, json_item_size,
     [](std::string& out, const JudgedTodo& item, const RenderContext& context,
        const Fingerprint&) { append_json_item(out, item, context, false); }},
    // Only where no record was read as a chosen file type: then no result names an artifact.
    {ReportFormat::Sarif, true, sarif_item_size,
     [](std::string& out, const JudgedTodo& item, const RenderContext& context,
        const Fingerprint& fingerprint) {
       append_sarif_item(out, item, context, fingerprint, std::nullopt, false);
     }},
    {ReportFormat::Github, false, github_item_size,
     [](std::string& out, const JudgedTodo& item, const RenderContext& context,
        const Fingerprint&) { append_github_item(out, item, context); }},
    {ReportFormat::Line, false, line_item_size,
     [](std::string& out, const JudgedTodo& item, const RenderContext& context,
        const Fingerprint&) { append_line_item(out, item, context); }},
};

// Each record's fingerprint, numbered among the equal markers of its part: equal markers
// are of one file, whose records are one part's, and of one priority, so that their order
// in the part is their order in the report.
class PartFingerprints {
 public:
  explicit PartFingerprints(std::size_t size) : occurrences_(size) {}
  Fingerprint next(const TodoInfo& todo, const RenderContext& context) {
    if (previous_ == nullptr || todo.file_path() != previous_->file_path() ||
        todo.raw_path() != previous_->raw_path()) {
      uri_.clear();
      append_uri(uri_, report_path(todo, context));
      after_uri_ = hash_part(kHashBasis, uri_);
    }
    previous_ = &todo;
    return occurrences_.next(hash_part(hash_part(after_uri_, todo.todo_type), todo.content));
  }

 private:
  OccurrenceCounter occurrences_;
  const TodoInfo* previous_ = nullptr;
  std::string uri_;
  std::uint64_t after_uri_ = 0;
};

const EarlyItem* early_item(ReportFormat format) {
  const auto row = std::ranges::find(kEarlyItems, format, &EarlyItem::format);
  return row == std::ranges::end(kEarlyItems) ? nullptr : &*row;
}

std::string_view path_of(const TodoInfo& todo) {
  return todo.raw_path().empty() ? todo.file_path() : todo.raw_path();
}

// Each record's path from the top, a file's made once.
std::vector<std::string_view> tree_paths_of(std::span<const TodoInfo> records,
                                            const EarlyRendering& rendering, std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> made;  // offset and size, by record
  made.reserve(records.size());
  std::size_t bound = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i == 0 || path_of(records[i]) != path_of(records[i - 1])) {
      bound += rendering.working_directory.size() + 1 + path_of(records[i]).size();
    }
  }
  text.reserve(bound);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i != 0 && path_of(records[i]) == path_of(records[i - 1])) {
      made.push_back(made.back());
      continue;
    }
    const std::size_t at = text.size();
    made.emplace_back(at, append_tree_path(text, path_of(records[i]), rendering.working_directory,
                                           rendering.top));
  }
  std::vector<std::string_view> paths(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    paths[i] = std::string_view(text).substr(made[i].first, made[i].second);
  }
  return paths;
}

}  // namespace

Verdict verdict_of(const TodoInfo& todo) {
  const TodoClassifier classifier;
  const Judgement judged = classifier.classify(todo);
  const auto known = std::ranges::find(kMarkerTypes, todo.todo_type);
  const std::uint8_t type =
      known == std::ranges::end(kMarkerTypes)
          ? kOtherType
          : static_cast<std::uint8_t>(known - std::ranges::begin(kMarkerTypes));
  return {judged.priority, judged.category, type,
          classifier.generate_solution(todo, judged.priority, judged.category)};
}

bool renders_early(ReportFormat format) { return early_item(format) != nullptr; }

EarlyParts::EarlyParts(std::optional<EarlyRendering> rendering) : rendering_(std::move(rendering)) {
  if (rendering_ && !renders_early(rendering_->format)) rendering_.reset();
  if (rendering_ && rendering_->format == ReportFormat::Json) {
    scope_.work_tree = !rendering_->top.empty();
    rendering_->context.scope = &scope_;
  }
}

void EarlyParts::render(EarlyBlock& block) const {
  const EarlyItem& row = *early_item(rendering_->format);
  const std::span<const TodoInfo> records(block.first, block.size);
  RenderContext context = rendering_->context;
  std::string text;
  std::vector<std::string_view> paths;
  const RecordSegment segment{block.first, block.size, 0};
  if (rendering_->format != ReportFormat::Markdown && rendering_->format != ReportFormat::Line &&
      !rendering_->top.empty() && !rendering_->working_directory.empty()) {
    paths = tree_paths_of(records, *rendering_, text);
    context.records = std::span(&segment, 1);
    context.tree_paths = paths;
  }
  const auto item = [&](std::size_t i) {
    const Verdict& verdict = block.verdicts[i];
    return JudgedTodo{&records[i], verdict.priority, verdict.category, verdict.suggestion};
  };
  if (row.fingerprinted && std::ranges::any_of(records, [](const TodoInfo& todo) {
        return todo.file_type != kNoFileType;
      })) {
    return;
  }
  std::optional<PartFingerprints> fingerprints;
  if (row.fingerprinted) fingerprints.emplace(block.size);
  std::array<std::size_t, kPriorityCount> sizes{};
  for (std::size_t i = 0; i < block.size; ++i) {
    sizes[index_of(block.verdicts[i].priority)] += row.size(item(i));
  }
  for (std::size_t p = 0; p < kPriorityCount; ++p) block.texts[p].reserve(sizes[p]);
  block.spans.resize(block.size);
  for (std::size_t i = 0; i < block.size; ++i) {
    std::string& out = block.texts[index_of(block.verdicts[i].priority)];
    const std::size_t begin = out.size();
    row.append(out, item(i), context,
               fingerprints ? fingerprints->next(records[i], context) : Fingerprint{});
    // The places are held in 32 bits: a part's text beyond them is left to the renderers.
    if (out.size() > std::numeric_limits<std::uint32_t>::max()) return;
    block.spans[i] = {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(out.size())};
  }
  block.rendered = true;
}

void EarlyParts::add(std::span<const TodoInfo> records) noexcept {
  try {
    EarlyBlock block;
    block.first = records.data();
    block.size = records.size();
    block.verdicts.reserve(records.size());
    for (const TodoInfo& todo : records) {
      const Verdict& verdict = block.verdicts.emplace_back(verdict_of(todo));
      block.by_priority.add(verdict.priority);
      block.by_category.add(verdict.category);
      if (verdict.type == kOtherType) {
        block.other_types = true;
      } else {
        ++block.by_type[verdict.type];
      }
    }
    if (rendering_) render(block);
    const bool rendered = block.rendered;
    std::scoped_lock lock(mutex_);
    made_.push_back(std::move(block));
    if (rendering_ && !rendered) failed_ = true;
  } catch (const std::bad_alloc&) {
    std::scoped_lock lock(mutex_);
    failed_ = true;
  }
}

void EarlyParts::seal() {
  blocks_.clear();
  blocks_.reserve(made_.size());
  for (const EarlyBlock& block : made_) blocks_.push_back(&block);
  std::ranges::sort(blocks_, std::less<>(), &EarlyBlock::first);
}

const EarlyBlock* EarlyParts::find(const TodoInfo* record) const {
  const auto after = std::ranges::upper_bound(blocks_, record, std::less<>(), &EarlyBlock::first);
  if (after == blocks_.begin()) return nullptr;
  const EarlyBlock* block = *(after - 1);
  return block->holds(record) ? block : nullptr;
}

namespace {

// Where the items of each section of one run of records lie in its part's texts.
using SectionViews = std::array<std::string_view, kPriorityCount>;

std::optional<SectionViews> views_of(const RecordSegment& segment, const EarlyParts& parts) {
  const EarlyBlock* block = parts.find(segment.first);
  if (block == nullptr || !block->rendered || !block->holds(segment.first + segment.size - 1)) {
    return std::nullopt;
  }
  SectionViews views;
  if (segment.first == block->first && segment.size == block->size) {
    for (std::size_t p = 0; p < kPriorityCount; ++p) views[p] = block->texts[p];
    return views;
  }
  const std::size_t from = static_cast<std::size_t>(segment.first - block->first);
  std::array<std::optional<std::pair<std::uint32_t, std::uint32_t>>, kPriorityCount> spans;
  for (std::size_t i = from; i < from + segment.size; ++i) {
    auto& span = spans[index_of(block->verdicts[i].priority)];
    if (!span) span = block->spans[i];
    span->second = block->spans[i].second;
  }
  for (std::size_t p = 0; p < kPriorityCount; ++p) {
    if (spans[p]) {
      views[p] = std::string_view(block->texts[p])
                     .substr(spans[p]->first, spans[p]->second - spans[p]->first);
    }
  }
  return views;
}

}  // namespace

std::optional<SectionPieces> early_items(const EarlyParts& parts,
                                         std::span<const RecordSegment> segments) {
  if (!parts.all_rendered()) return std::nullopt;
  std::vector<const RecordSegment*> in_order;
  in_order.reserve(segments.size());
  for (const RecordSegment& segment : segments) {
    if (segment.size != 0) in_order.push_back(&segment);
  }
  std::ranges::sort(in_order, {}, &RecordSegment::place);
  SectionPieces items;
  for (auto& section : items) section.reserve(in_order.size());
  for (const RecordSegment* segment : in_order) {
    auto views = views_of(*segment, parts);
    if (!views) return std::nullopt;
    for (std::size_t p = 0; p < kPriorityCount; ++p) {
      if (!(*views)[p].empty()) items[p].push_back((*views)[p]);
    }
  }
  return items;
}

std::vector<std::string_view> early_pieces(ReportFormat format, const ReportModel& model,
                                           const RenderContext& context, const SectionPieces& items,
                                           std::deque<std::string>& owned) {
  // Where each section's items begin in report order.
  std::array<std::size_t, kPriorityCount + 1> starts{};
  std::size_t count = 2 * kPriorityCount + 2;
  for (std::size_t p = 0; p < kPriorityCount; ++p) {
    starts[p + 1] = starts[p] + static_cast<std::size_t>(model.by_priority.counts[p]);
    count += items[p].size();
  }
  std::vector<std::string_view> pieces;
  pieces.reserve(count);
  bool opened = false;  // the first item's piece is in
  const bool comma = format == ReportFormat::Json || format == ReportFormat::Sarif;
  const AppendItems append{0, [&](std::string& out, std::size_t begin, std::size_t end) {
                             if (!out.empty()) pieces.push_back(owned.emplace_back(std::move(out)));
                             out.clear();
                             for (std::size_t p = 0; p < kPriorityCount; ++p) {
                               if (starts[p] < begin || starts[p + 1] > end) continue;
                               for (std::string_view piece : items[p]) {
                                 if (!opened && comma) piece.remove_prefix(1);
                                 opened = true;
                                 pieces.push_back(piece);
                               }
                             }
                           }};
  const DocumentParts none;
  pieces.push_back(owned.emplace_back(row_of(format).assemble(model, context, none, append)));
  return pieces;
}

}  // namespace notesweep
