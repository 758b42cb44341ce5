#pragma once

// What a run makes of a walk's records on the thread that made them, as each part of the walk
// ends and while its records are still in that thread's cache: each record judged, and its
// item of the report rendered where the item does not depend on the rest of the report.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/formats.hpp"
#include "report/model.hpp"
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
  // With a format: the items of each section in record order, and where each record's item
  // lies in its section's text.
  bool rendered = false;
  std::array<std::string, kPriorityCount> texts;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;  // by record: begin, end

  bool holds(const TodoInfo* record) const {
    return size != 0 && !std::less<>()(record, first) && std::less<>()(record, first + size);
  }
};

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

class EarlyParts {
 public:
  // Judges only, or renders too where `rendering` is given.
  explicit EarlyParts(std::optional<EarlyRendering> rendering = std::nullopt);

  // Any thread, once for each part of the walk. A part that cannot be made (memory) is left
  // to the model, which judges its records itself.
  void add(std::span<const TodoInfo> records) noexcept;
  // Once the walk has ended: the parts sorted for find().
  void seal();
  // The part that holds `record`, or null.
  const EarlyBlock* find(const TodoInfo* record) const;
  // Whether every part was rendered.
  bool all_rendered() const { return rendering_.has_value() && !failed_; }

 private:
  void render(EarlyBlock& block) const;

  std::optional<EarlyRendering> rendering_;
  // What a JSON item asks of the run's scope, which is found beside the walk.
  ReportScope scope_;
  std::mutex mutex_;
  std::deque<EarlyBlock> made_;
  std::vector<const EarlyBlock*> blocks_;  // by address, once sealed
  bool failed_ = false;
};

// The items of each section, in walk order, of the records `segments` (by their places in
// walk order): pieces of the parts' texts. Nothing where a record's item was not rendered
// early.
using SectionPieces = std::array<std::vector<std::string_view>, kPriorityCount>;
std::optional<SectionPieces> early_items(const EarlyParts& parts,
                                         std::span<const RecordSegment> segments);

// The report in `format` around those items, as pieces one after another; the text around
// the items goes into `owned`, which the pieces refer to.
std::vector<std::string_view> early_pieces(ReportFormat format, const ReportModel& model,
                                           const RenderContext& context, const SectionPieces& items,
                                           std::deque<std::string>& owned);

}  // namespace notesweep
