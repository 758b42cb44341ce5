/*
 * Judges the records of each walk part on the thread that adds them and, for formats whose items
 * stand on their own part alone, renders those items into one text per priority. Once all add()
 * calls have ended, seal() sorts the blocks by address, and find() answers from that order.
 * early_items() then turns runs of records into pieces, either views of text already made or runs
 * still to make, and early_document() assembles the report around them. Pieces point into the
 * blocks, and blocks into the caller's records, so both must stay in place until the report is
 * delivered.
 */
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
  bool tree_paths;  // whether its items name a file by its path from the top of the work tree
  // A plain function pointer: the table's lambdas capture nothing, so they convert to it and the
  // table can be constexpr.
  void (*append)(std::string& out, const JudgedTodo& item, const RenderContext& context,
                 const Fingerprint& fingerprint);
};

// The formats whose items are made early, each item as the document holds it, a JSON item
// and a SARIF result with the comma that every one but the first opens with.
constexpr EarlyItem kEarlyItems[] = {
    {ReportFormat::Markdown, false, false,
     [](std::string& out, const JudgedTodo& item, const RenderContext&, const Fingerprint&) {
       append_markdown_item(out, item);
     }},
    {ReportFormat::Json, false, true,
     [](std::string& out, const JudgedTodo& item, const RenderContext& context,
        const Fingerprint&) { append_json_item(out, item, context, false); }},
    // Only where no record was read as a chosen file type: then no result names an artifact.
    {ReportFormat::Sarif, true, true,
     [](std::string& out, const JudgedTodo& item, const RenderContext& context,
        const Fingerprint& fingerprint) {
       append_sarif_item(out, item, context, fingerprint, std::nullopt, false);
     }},
    {ReportFormat::Github, false, true,
     [](std::string& out, const JudgedTodo& item, const RenderContext& context,
        const Fingerprint&) { append_github_item(out, item, context); }},
    {ReportFormat::Line, false, false,
     [](std::string& out, const JudgedTodo& item, const RenderContext& context,
        const Fingerprint&) { append_line_item(out, item, context); }},
};

// Each record's fingerprint, numbered among the equal markers of its part: equal markers
// are of one file, whose records are one part's, and of one priority, so that their order
// in the part is their order in the report.
class PartFingerprints {
 public:
  explicit PartFingerprints(std::size_t size) : occurrences_(size) {}
  // Gives the same hash as marker_hash(), but keeps the state after the URI while neighbouring
  // records share both paths: a file with 50 markers in a row has its URI escaped and hashed once.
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

// Null for a format without a row. append_items() and render() dereference the result unchecked,
// because the constructor drops a rendering whose format has none.
const EarlyItem* early_item(ReportFormat format) {
  const auto row = std::ranges::find(kEarlyItems, format, &EarlyItem::format);
  return row == std::ranges::end(kEarlyItems) ? nullptr : &*row;
}

}  // namespace

// The type becomes its index in kMarkerTypes; one that is not listed becomes 255, past the end of
// by_type, so add() has to test for it before it counts.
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

EarlyParts::EarlyParts(std::optional<EarlyRendering> rendering, std::size_t budget)
    : rendering_(std::move(rendering)), budget_(budget) {
  if (rendering_ && !renders_early(rendering_->format)) rendering_.reset();
  if (rendering_ && rendering_->format == ReportFormat::Json) {
    // The context points at this object's own scope_, so the object must not change its address;
    // its mutex already rules out copies and moves.
    scope_.work_tree = !rendering_->top.empty();
    rendering_->context.scope = &scope_;
  }
}

// Works in two passes: the first sums the item sizes so that each section's text is reserved once,
// the second appends. False comes back only when places were asked for and a text outgrew 32 bits;
// the texts are then partly filled and must be dropped.
bool EarlyParts::append_items(const EarlyBlock& block, std::size_t from, std::size_t to,
                              std::optional<Priority> only, Texts& texts, Spans* spans) const {
  const EarlyItem& row = *early_item(rendering_->format);
  const auto item_size = row_of(rendering_->format).item_size;
  // Records count from zero at `from`, while verdicts and spans are indexed by place in the block:
  // with `from` 40, records[3] goes with verdicts[43].
  const std::span<const TodoInfo> records(block.first + from, to - from);
  // A copy, because the paths and records set below refer to locals of this call, while the shared
  // context is read by other threads.
  RenderContext context = rendering_->context;
  std::string text;
  std::vector<std::string_view> paths;
  // Declared outside the branch because context.records refers to it until the last item is
  // appended.
  const RecordSegment segment{records.data(), records.size(), 0};
  if (row.tree_paths && !rendering_->top.empty() && !rendering_->working_directory.empty()) {
    paths.resize(records.size());
    tree_paths_into(
        text, paths, [&](std::size_t i) -> const TodoInfo& { return records[i]; },
        rendering_->working_directory, rendering_->top);
    context.records = std::span(&segment, 1);
    context.tree_paths = paths;
  }
  const auto item = [&](std::size_t i) {
    const Verdict& verdict = block.verdicts[from + i];
    return JudgedTodo{&records[i], verdict.priority, verdict.category, verdict.suggestion};
  };
  const auto wanted = [&](std::size_t i) {
    return !only || block.verdicts[from + i].priority == *only;
  };
  // Equal markers are of one file, whose records lie in one run of a part, and of one
  // section: numbered over the run, they are numbered as in the report.
  std::optional<PartFingerprints> fingerprints;
  if (row.fingerprinted) fingerprints.emplace(records.size());
  std::array<std::size_t, kPriorityCount> sizes{};
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (wanted(i)) sizes[index_of(block.verdicts[from + i].priority)] += item_size(item(i));
  }
  for (std::size_t p = 0; p < kPriorityCount; ++p) texts[p].reserve(texts[p].size() + sizes[p]);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Taken before the filter, so that the numbering does not depend on `only`.
    const Fingerprint fingerprint =
        fingerprints ? fingerprints->next(records[i], context) : Fingerprint{};
    if (!wanted(i)) continue;
    std::string& out = texts[index_of(block.verdicts[from + i].priority)];
    // A place runs from the size before the item to the size after it, leading comma included: two
    // items of 40 bytes in one section lie at {0, 40} and {40, 80}.
    const std::size_t begin = out.size();
    row.append(out, item(i), context, fingerprint);
    if (spans == nullptr) continue;
    // The places are held in 32 bits: a part's text beyond them is made with the report.
    if (out.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    (*spans)[from + i] = {static_cast<std::uint32_t>(begin),
                          static_cast<std::uint32_t>(out.size())};
  }
  return true;
}

// Runs inside add(), before the block is shared, so of the state it changes only spent_ has to be
// atomic. It leaves the block unfit, fit but not rendered (make_items() does the work later), or
// rendered.
void EarlyParts::render(EarlyBlock& block) {
  const EarlyItem& row = *early_item(rendering_->format);
  const auto item_size = row_of(rendering_->format).item_size;
  const std::span<const TodoInfo> records(block.first, block.size);
  if (row.fingerprinted && std::ranges::any_of(records, [](const TodoInfo& todo) {
        return todo.file_type != kNoFileType;
      })) {
    // A single unfit part is enough for early_items() to return nothing for a report that includes
    // its records.
    block.fits = false;
    return;
  }
  std::size_t size = 0;
  for (std::size_t i = 0; i < block.size; ++i) {
    const Verdict& verdict = block.verdicts[i];
    size += item_size({&records[i], verdict.priority, verdict.category, verdict.suggestion});
  }
  // Past the budget the items wait for the report, which makes them as it writes them.
  if (spent_.fetch_add(size, std::memory_order_relaxed) + size > budget_) {
    spent_.fetch_sub(size, std::memory_order_relaxed);
    return;
  }
  block.spans.resize(block.size);
  if (!append_items(block, 0, block.size, std::nullopt, block.texts, &block.spans)) {
    // `rendered` stays false, so these items are made again by make_items(), which records no
    // places and so has no such limit.
    block.texts = {};
    block.spans = {};
    return;
  }
  block.rendered = true;
}

// `out` is moved into its section's slot and back, so new items land behind what it already held.
// Without spans append_items() cannot return false, hence the unchecked call.
void EarlyParts::make_items(const EarlyBlock& block, std::size_t from, std::size_t size,
                            Priority section, std::string& out) const {
  Texts texts;
  texts[index_of(section)] = std::move(out);
  append_items(block, from, from + size, section, texts, nullptr);
  out = std::move(texts[index_of(section)]);
}

// The block is built locally and the lock is held only to store it, so threads do not wait on each
// other's judging or rendering.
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
    std::scoped_lock lock(mutex_);
    made_.push_back(std::move(block));
  } catch (const std::bad_alloc&) {
    // Not kept: the model judges its records, the renderers make the report.
  }
}

// Reads made_ without the lock, so every add() must have returned. The pointers hold because a
// deque does not move its elements when it grows at the end. std::less orders pointers into
// different arrays, which a bare < does not promise.
void EarlyParts::seal() {
  blocks_.clear();
  blocks_.reserve(made_.size());
  for (const EarlyBlock& block : made_) blocks_.push_back(&block);
  std::ranges::sort(blocks_, std::less<>(), &EarlyBlock::first);
}

// Only the last block that starts at or before the record can hold it, so the search steps back
// one from the first block that starts after it; holds() then rejects a record beyond that block's
// end.
const EarlyBlock* EarlyParts::find(const TodoInfo* record) const {
  const auto after = std::ranges::upper_bound(blocks_, record, std::less<>(), &EarlyBlock::first);
  if (after == blocks_.begin()) return nullptr;
  const EarlyBlock* block = *(after - 1);
  return block->holds(record) ? block : nullptr;
}

namespace {

// The pieces of one run of records, by section.
using SectionRun = std::array<std::optional<EarlyPiece>, kPriorityCount>;

// The segment must not be empty, as its last record is looked up. A whole block passes on its
// texts as they are; a shorter run is cut out of them.
std::optional<SectionRun> pieces_of(const RecordSegment& segment, const EarlyParts& parts) {
  const EarlyBlock* block = parts.find(segment.first);
  if (block == nullptr || !block->fits || !block->holds(segment.first + segment.size - 1)) {
    return std::nullopt;
  }
  SectionRun run;
  const std::size_t from = static_cast<std::size_t>(segment.first - block->first);
  if (from == 0 && segment.size == block->size) {
    for (std::size_t p = 0; p < kPriorityCount; ++p) {
      // A section without items must give no piece: SectionWriter would take an empty one for the
      // first item and try to cut a comma from it.
      if (block->rendered ? block->texts[p].empty() : block->by_priority.counts[p] == 0) continue;
      run[p] =
          block->rendered ? EarlyPiece{block->texts[p]} : EarlyPiece{{}, block, from, segment.size};
    }
    return run;
  }
  std::array<std::optional<std::pair<std::uint32_t, std::uint32_t>>, kPriorityCount> spans;
  for (std::size_t i = from; i < from + segment.size; ++i) {
    const std::size_t p = index_of(block->verdicts[i].priority);
    if (!block->rendered) {
      // Set to the same value for each record of the section: the piece names the whole run, and
      // make_items() picks the section's records out of it.
      run[p] = EarlyPiece{{}, block, from, segment.size};
      continue;
    }
    // A section's text is in record order, so the run's items lie side by side and two ends
    // suffice: places {40, 70} and {70, 95} give 55 bytes from 40.
    if (!spans[p]) spans[p] = block->spans[i];
    spans[p]->second = block->spans[i].second;
  }
  for (std::size_t p = 0; p < kPriorityCount; ++p) {
    if (spans[p]) {
      run[p] = EarlyPiece{std::string_view(block->texts[p])
                              .substr(spans[p]->first, spans[p]->second - spans[p]->first)};
    }
  }
  return run;
}

// Records whose items one window makes before they are handed on.
constexpr std::size_t kWindowRecords = 8192;

// Hands on the pieces of one section in order, a window of the items left to make at a time.
class SectionWriter {
 public:
  SectionWriter(const EarlyParts& parts, const RunParts* run_parts, bool comma,
                const std::function<void(std::string_view)>& held,
                const std::function<void(std::string)>& take)
      : parts_(parts), run_parts_(run_parts), comma_(comma), held_(held), take_(take) {}

  // A window closes once its unmade pieces reach kWindowRecords, and no piece is split: runs of
  // 5000, 4000 and 4000 records give windows of 9000 and 4000. Each piece is made into its own
  // string, so threads share no target.
  void write(Priority section, const std::vector<EarlyPiece>& pieces) {
    for (std::size_t begin = 0; begin < pieces.size();) {
      std::size_t end = begin;
      std::size_t records = 0;
      std::vector<std::size_t> to_make;
      while (end < pieces.size() && (records < kWindowRecords || to_make.empty())) {
        if (pieces[end].block != nullptr) {
          to_make.push_back(end);
          records += pieces[end].size;
        }
        ++end;
      }
      std::vector<std::string> made(to_make.size());
      const auto make = [&](std::size_t k) {
        const EarlyPiece& piece = pieces[to_make[k]];
        parts_.make_items(*piece.block, piece.from, piece.size, section, made[k]);
      };
      if (run_parts_ != nullptr && to_make.size() > 1) {
        (*run_parts_)(to_make.size(), make);
      } else {
        for (std::size_t k = 0; k < to_make.size(); ++k) make(k);
      }
      // to_make was filled in piece order, so stepping k only at unmade pieces keeps made[k]
      // matched with pieces[i].
      for (std::size_t i = begin, k = 0; i < end; ++i) {
        if (pieces[i].block == nullptr) {
          std::string_view text = pieces[i].text;
          if (first_ && comma_) text.remove_prefix(1);
          held_(text);
        } else {
          std::string text = std::move(made[k++]);
          if (first_ && comma_) text.erase(0, 1);
          take_(std::move(text));
        }
        first_ = false;
      }
      begin = end;
    }
  }

 private:
  const EarlyParts& parts_;
  const RunParts* run_parts_;
  const bool comma_;  // the first item drops the comma the others open with
  const std::function<void(std::string_view)>& held_;
  const std::function<void(std::string)>& take_;
  // Kept across write() calls, since the document's first item may lie in a later section than the
  // first one written.
  bool first_ = true;
};

}  // namespace

// Needs seal() to have run. All or nothing: one segment without pieces ends it, as the document
// would otherwise have a gap.
std::optional<SectionPieces> early_items(const EarlyParts& parts,
                                         std::span<const RecordSegment> segments) {
  if (!parts.rendering()) return std::nullopt;
  std::vector<const RecordSegment*> in_order;
  in_order.reserve(segments.size());
  for (const RecordSegment& segment : segments) {
    if (segment.size != 0) in_order.push_back(&segment);
  }
  std::ranges::sort(in_order, {}, &RecordSegment::place);
  SectionPieces items;
  for (auto& section : items) section.reserve(in_order.size());
  for (const RecordSegment* segment : in_order) {
    auto run = pieces_of(*segment, parts);
    if (!run) return std::nullopt;
    for (std::size_t p = 0; p < kPriorityCount; ++p) {
      if ((*run)[p]) items[p].push_back(*(*run)[p]);
    }
  }
  return items;
}

void early_document(ReportFormat format, const ReportModel& model, const RenderContext& context,
                    const SectionPieces& items, const EarlyParts& parts, const RunParts* run_parts,
                    const std::function<void(std::string_view)>& held,
                    const std::function<void(std::string)>& take) {
  // Where each section's items begin in report order.
  std::array<std::size_t, kPriorityCount + 1> starts{};
  for (std::size_t p = 0; p < kPriorityCount; ++p) {
    // Counts that begin 3, 0, 5 give starts 0, 3, 3, 8, so a request for [3, 8) covers the empty
    // second section, which has no pieces, and the third.
    starts[p + 1] = starts[p] + static_cast<std::size_t>(model.by_priority.counts[p]);
  }
  SectionWriter writer(parts, run_parts,
                       format == ReportFormat::Json || format == ReportFormat::Sarif, held, take);
  const AppendItems append{0, [&](std::string& out, std::size_t begin, std::size_t end) {
                             // The text assembled so far stands before these items, so it is
                             // handed on first; the exchange leaves an empty buffer for the
                             // assembler to go on with.
                             if (!out.empty()) take(std::exchange(out, {}));
                             for (const PriorityNames& section : kPriorityNames) {
                               const std::size_t p = index_of(section.priority);
                               if (starts[p] < begin || starts[p + 1] > end) continue;
                               writer.write(section.priority, items[p]);
                             }
                           }};
  // Left empty: SARIF items already carry their fingerprints, and render() refuses the parts whose
  // results would name an artifact.
  const DocumentParts none;
  take(row_of(format).assemble(model, context, none, append));
}

}  // namespace notesweep
