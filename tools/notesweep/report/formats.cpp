#include <algorithm>
#include <condition_variable>
#include <mutex>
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

// The items of one part, appended to `out`.
void render_part(const FormatRow& row, const ReportModel& model, const RenderContext& context,
                 const DocumentParts& parts, Range range, std::string& out) {
  std::size_t size = 0;
  for (std::size_t i = range.begin; i < range.end; ++i) size += row.item_size(model.items[i]);
  out.reserve(size);
  for (std::size_t i = range.begin; i < range.end; ++i) {
    row.append_item(out, model, i, context, parts);
  }
}

// Parts made ahead of the last one handed on: enough to keep every thread at work while a
// piece is taken, few enough that the document is never held whole.
constexpr std::size_t kPartsAhead = 64;

// The document's pieces in order, each handed on once it and every one before it are made:
// the thread that ends the part next in line hands it and the made ones after it while the
// others go on with theirs, and a thread waits before it makes a part too far ahead.
class InOrder {
 public:
  // One piece of the document: the text around the items, or a part of the items.
  struct Piece {
    std::string text;
    std::size_t part = kNoPart;
  };
  static constexpr std::size_t kNoPart = static_cast<std::size_t>(-1);

  InOrder(std::vector<Piece> pieces, std::size_t parts, const TakePiece& take)
      : pieces_(std::move(pieces)), texts_(parts), made_(parts, false), take_(take) {}

  std::string& text_of(std::size_t part) { return texts_[part]; }

  // Waits until `part` is near enough: the part next in line never waits, so one is always
  // being made.
  void wait_room(std::size_t part) {
    std::unique_lock lock(mutex_);
    if (part < parts_taken_ + kPartsAhead) return;
    ++held_back_;
    room_.wait(lock, [&] { return part < parts_taken_ + kPartsAhead || failed_; });
    --held_back_;
  }
  void made(std::size_t part) {
    std::unique_lock lock(mutex_);
    made_[part] = true;
    hand_on(lock);
  }
  // A part that could not be made or handed on: no thread waits for it.
  void failed() {
    const std::lock_guard lock(mutex_);
    failed_ = true;
    room_.notify_all();
  }
  // After the last part.
  void finish() {
    std::unique_lock lock(mutex_);
    hand_on(lock);
  }

 private:
  void hand_on(std::unique_lock<std::mutex>& lock) {
    if (handing_) return;  // the thread that hands on finds this part when it looks again
    handing_ = true;
    while (next_ < pieces_.size()) {
      Piece& piece = pieces_[next_];
      const bool part = piece.part != kNoPart;
      if (part && !made_[piece.part]) break;
      std::string text = std::move(part ? texts_[piece.part] : piece.text);
      ++next_;
      lock.unlock();
      take_(std::move(text));
      lock.lock();
      if (part) {
        ++parts_taken_;
        if (held_back_ > 0) room_.notify_all();
      }
    }
    handing_ = false;
  }

  std::mutex mutex_;
  std::condition_variable room_;
  std::vector<Piece> pieces_;
  std::vector<std::string> texts_;  // by part
  std::vector<bool> made_;
  std::size_t next_ = 0;         // of the pieces
  std::size_t parts_taken_ = 0;  // parts before it
  std::size_t held_back_ = 0;    // threads waiting for room
  bool handing_ = false;
  bool failed_ = false;
  const TakePiece& take_;
};

}  // namespace

DocumentParts document_parts(ReportFormat format, const ReportModel& model,
                             const RenderContext& context, const RunParts* run_parts) {
  const FormatRow& row = row_of(format);
  DocumentParts parts;
  if (row.fingerprints) {
    parts.fingerprints = model.fingerprints.size() == model.items.size()
                             ? model.fingerprints
                             : item_fingerprints(model, context, false, run_parts);
  }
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
    render_part(row, model, context, parts, ranges[part], texts[part]);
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

void render_in_order(ReportFormat format, const ReportModel& model, const RenderContext& context,
                     const RunParts& run_parts, const TakePiece& take) {
  const FormatRow& row = row_of(format);
  const std::vector<Range> ranges = split(model);
  if (ranges.size() < 2) {
    take(row.render(model, context));
    return;
  }
  const DocumentParts parts = document_parts(format, model, context, &run_parts);
  // The text around the items first, which needs none of theirs: where the parts go in it.
  std::vector<InOrder::Piece> pieces;
  pieces.reserve(ranges.size() + 2 * std::size(kPriorityNames) + 2);
  const AppendItems items{
      0, [&](std::string& out, std::size_t begin, std::size_t end) {
        if (!out.empty()) pieces.push_back({std::exchange(out, {})});
        auto part = std::ranges::lower_bound(ranges, begin, {}, &Range::begin);
        for (; part != ranges.end() && part->end <= end; ++part) {
          pieces.push_back({{}, static_cast<std::size_t>(part - ranges.begin())});
        }
      }};
  std::string last = row.assemble(model, context, parts, items);
  if (!last.empty()) pieces.push_back({std::move(last)});
  InOrder in_order(std::move(pieces), ranges.size(), take);
  run_parts(ranges.size(), [&](std::size_t part) {
    in_order.wait_room(part);
    try {
      render_part(row, model, context, parts, ranges[part], in_order.text_of(part));
      in_order.made(part);
    } catch (...) {
      in_order.failed();
      throw;
    }
  });
  in_order.finish();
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
