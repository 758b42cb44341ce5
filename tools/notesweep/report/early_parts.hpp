#pragma once

// What a run makes of a walk's records on the thread that made them, as each part of the walk
// ends and while its records are still in that thread's cache: each record judged, and its
// item of the report rendered where the item does not depend on the rest of the report.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/formats.hpp"
#include "report/model.hpp"
#include "report/report_text.hpp"
#include "report/scope.hpp"
#include "report/tally.hpp"

namespace notesweep {

// A record's judgement and suggestion, and its type's row among the five (kOtherType for
// another).
struct Verdict {
  Priority priority;
  Category category;
  std::uint8_t type;
  std::string_view suggestion;
};

inline constexpr std::uint8_t kOtherType = 0xff;

Verdict verdict_of(const TodoInfo& todo);

// The records of one part of the walk with what was made of them.
struct EarlyBlock {
  const TodoInfo* first = nullptr;
  std::size_t size = 0;
  std::vector<Verdict> verdicts;  // by record
  // Its records' tallies; the types beyond the five are counted only where none has one.
  PriorityTally by_priority;
  CategoryTally by_category;
  std::array<std::int32_t, std::size(kMarkerTypes)> by_type{};
  bool other_types = false;
  // With a format: whether its items can be made from the part alone (a SARIF result of a
  // file read as a chosen type names an artifact of the whole report: not), and whether they
  // were, the items of each section in record order, and where each record's item lies in
  // its section's text.
  bool fits = true;
  bool rendered = false;
  std::array<std::string, kPriorityCount> texts;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;  // by record: begin, end

  bool holds(const TodoInfo* record) const {
    return size != 0 && !std::less<>()(record, first) && std::less<>()(record, first + size);
  }
};

// The paths from the top of the work tree (`top`) of `paths.size()` records, record(i) the
// i-th, made into `text`, each record's a view of it: a file's records follow each other,
// and its path is made once.
template <class Record>
void tree_paths_into(std::string& text, std::span<std::string_view> paths, Record record,
                     std::string_view working_directory, std::string_view top) {
  const auto path_of = [&](std::size_t i) {
    const TodoInfo& todo = record(i);
    return todo.raw_path().empty() ? todo.file_path() : todo.raw_path();
  };
  const auto same_file = [&](std::size_t i) { return i != 0 && path_of(i) == path_of(i - 1); };
  std::size_t bound = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!same_file(i)) bound += working_directory.size() + 1 + path_of(i).size();
  }
  text.reserve(bound);
  std::vector<std::pair<std::size_t, std::size_t>> made;  // the offset and size of each
  made.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (same_file(i)) {
      made.push_back(made.back());
      continue;
    }
    const std::size_t at = text.size();
    made.emplace_back(at, append_tree_path(text, path_of(i), working_directory, top));
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    paths[i] = std::string_view(text).substr(made[i].first, made[i].second);
  }
}

// How the items are rendered early: the format and what its items need of the run. The
// records' paths from the top of the work tree are made for each part where `top` and
// `working_directory` are given.
struct EarlyRendering {
  ReportFormat format;
  RenderContext context;  // without records and tree paths
  std::string top;
  std::string working_directory;
};

// Whether `format`'s items can be rendered early: each depends on its record alone (a JSON
// or SARIF item's leading comma aside, which the first item's piece drops; a SARIF result's
// fingerprint is numbered among those of its file, which must then be scanned once).
bool renders_early(ReportFormat format);

// The bytes of items the parts make as the walk ends, held until the report is written: the
// items of the parts that end after it are made once the walk has ended, in order as they
// are written.
inline constexpr std::size_t kEarlyTextBudget = std::size_t{16} << 20;

class EarlyParts {
 public:
  // Judges only, or renders too where `rendering` is given, until the parts' texts reach
  // `budget` bytes.
  explicit EarlyParts(std::optional<EarlyRendering> rendering = std::nullopt,
                      std::size_t budget = kEarlyTextBudget);

  // Any thread, once for each part of the walk. A part that cannot be made (memory) is left
  // to the model, which judges its records itself.
  void add(std::span<const TodoInfo> records) noexcept;
  // Once the walk has ended: the parts sorted for find().
  void seal();
  // The part that holds `record`, or null.
  const EarlyBlock* find(const TodoInfo* record) const;
  const std::optional<EarlyRendering>& rendering() const { return rendering_; }
  // Appends the items of `section` among the records [from, from + size) of `block`, in
  // record order, as its part would have made them.
  void make_items(const EarlyBlock& block, std::size_t from, std::size_t size, Priority section,
                  std::string& out) const;

 private:
  using Texts = std::array<std::string, kPriorityCount>;
  using Spans = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // The items of the records [from, to) of `block`, to the texts of their sections (of
  // `only`'s alone where given), with each one's place in `spans` where given.
  bool append_items(const EarlyBlock& block, std::size_t from, std::size_t to,
                    std::optional<Priority> only, Texts& texts, Spans* spans) const;
  void render(EarlyBlock& block);

  std::optional<EarlyRendering> rendering_;
  // What a JSON item asks of the run's scope, which is found beside the walk.
  ReportScope scope_;
  const std::size_t budget_;
  std::atomic<std::size_t> spent_{0};
  std::mutex mutex_;
  std::deque<EarlyBlock> made_;
  std::vector<const EarlyBlock*> blocks_;  // by address, once sealed
};

// One piece of a section's items in walk order: text a part made as the walk ended, or a
// run of a part's records whose items are made when the report is.
struct EarlyPiece {
  std::string_view text;
  const EarlyBlock* block = nullptr;  // null: `text` is the piece
  std::size_t from = 0;
  std::size_t size = 0;
};
using SectionPieces = std::array<std::vector<EarlyPiece>, kPriorityCount>;

// The items of each section, in walk order, of the records `segments` (by their places in
// walk order). Nothing where a part did not judge its records or cannot make its items.
std::optional<SectionPieces> early_items(const EarlyParts& parts,
                                         std::span<const RecordSegment> segments);

// The report in `format` around those items, handed on in order: the parts' texts, which
// outlive the delivery, to `held`, the rest to `take` as it is made, the items left to make
// a window at a time on the threads of `run_parts` where given.
void early_document(ReportFormat format, const ReportModel& model, const RenderContext& context,
                    const SectionPieces& items, const EarlyParts& parts, const RunParts* run_parts,
                    const std::function<void(std::string_view)>& held,
                    const std::function<void(std::string)>& take);

}  // namespace notesweep
