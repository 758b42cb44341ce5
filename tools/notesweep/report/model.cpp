/*
 * Turns scanned records into the report's model in two passes. The first gives each record a
 * verdict and counts verdicts per part; the counts then tell each part where its items go in each
 * section, so the second pass can write items straight to their final places, in any order of
 * parts. One route goes record by record, reusing early verdicts where a block holds them. The
 * other takes whole segments with the tallies of their blocks, and gives up with no model if a
 * block cannot answer for a segment. Items keep pointers to the records, and a later filter
 * recounts the statistics from the items left.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "report/classifier.hpp"
#include "report/early_parts.hpp"
#include "report/fingerprint.hpp"
#include "report/model.hpp"
#include "report/report_text.hpp"

namespace notesweep {

namespace {

// Records judged by one part of a run on threads.
constexpr std::size_t kPartRecords = 512;

// Where each section's items begin: a counting sort over the priority tally.
std::array<std::size_t, kPriorityCount> section_starts(const PriorityTally& by_priority) {
  std::array<std::size_t, kPriorityCount> next{};
  // Each section starts where the one before it ends: counts of 3, 5 and 2 give starts 0, 3 and 8.
  for (std::size_t p = 1; p < kPriorityCount; ++p) {
    next[p] = next[p - 1] + static_cast<std::size_t>(by_priority.counts[p - 1]);
  }
  return next;
}

// The verdicts of records met in walk order: from the early part that holds them, else made.
class Verdicts {
 public:
  explicit Verdicts(const EarlyParts* early) : early_(early) {}
  Verdict of(const TodoInfo& todo) {
    // Neighbouring records tend to share a block, so the search runs only when the record leaves
    // the last one found. After a miss block_ is null, and the next record searches again.
    if (early_ != nullptr && (block_ == nullptr || !block_->holds(&todo))) {
      block_ = early_->find(&todo);
    }
    // The record's distance from the block's first record is also the index of its verdict, so
    // verdicts must lie in record order.
    if (block_ != nullptr) return block_->verdicts[static_cast<std::size_t>(&todo - block_->first)];
    return verdict_of(todo);
  }

 private:
  const EarlyParts* early_;
  const EarlyBlock* block_ = nullptr;
};

// The model of `count` records in walk order, the i-th being record(i).
template <class Record>
ReportModel model_of(std::size_t count, Record record, const RunParts* run_parts,
                     const EarlyParts* early = nullptr) {
  // Rounded up, so 1300 records make 3 parts of 512, 512 and 276. No records still make one part,
  // whose loops do nothing.
  const std::size_t parts = std::max<std::size_t>((count + kPartRecords - 1) / kPartRecords, 1);
  // One thread runs the parts in order, as the threads would in any.
  const RunParts in_order = [](std::size_t count, const std::function<void(std::size_t)>& part) {
    for (std::size_t i = 0; i < count; ++i) part(i);
  };
  const RunParts& run = run_parts != nullptr && parts > 1 ? *run_parts : in_order;
  struct Part {
    TypeTally by_type;
    PriorityTally by_priority;
    CategoryTally by_category;
    std::array<std::size_t, kPriorityCount> next{};
  };
  std::vector<Part> tallies(parts);
  // Made in place by the parts, so that its pages are first touched on their threads.
  static_assert(std::is_trivially_destructible_v<Verdict>);
  std::allocator<Verdict> memory;
  // The memory is raw until a part constructs its verdicts there. The deleter frees it without
  // destroying them, which the assertion above allows.
  const std::unique_ptr<Verdict, std::function<void(Verdict*)>> storage(
      memory.allocate(count), [&](Verdict* at) { memory.deallocate(at, count); });
  Verdict* const judged = storage.get();
  // A part writes only its own tally and its own range of verdicts, so parts share nothing they
  // change. The joining below reads all of them, so run must not return before every part has
  // ended.
  run(parts, [&](std::size_t part) {
    // One for each part, since it changes its remembered block as it goes.
    Verdicts verdicts(early);
    Part& tally = tallies[part];
    const std::size_t end = std::min(count, (part + 1) * kPartRecords);
    for (std::size_t i = part * kPartRecords; i < end; ++i) {
      const TodoInfo& todo = record(i);
      std::construct_at(judged + i, verdicts.of(todo));
      // A type outside the known ones has no index of its own and is counted by its text.
      if (judged[i].type == kOtherType) {
        tally.by_type.add(todo.todo_type);
      } else {
        tally.by_type.add_known(judged[i].type);
      }
      tally.by_priority.add(judged[i].priority);
      tally.by_category.add(judged[i].category);
    }
  });

  // The tallies joined in walk order, which keeps the other types in the order first met,
  // and each part's first place in each section.
  ReportModel model;
  for (const Part& tally : tallies) {
    model.by_type.add(tally.by_type);
    model.by_priority.add(tally.by_priority);
    model.by_category.add(tally.by_category);
  }
  std::array<std::size_t, kPriorityCount> next = section_starts(model.by_priority);
  for (Part& tally : tallies) {
    // Earlier parts' items come first within a section. If two parts hold 4 and 6 items of the
    // first section, they start at 0 and 4, and the next section starts at 10.
    tally.next = next;
    for (std::size_t p = 0; p < kPriorityCount; ++p) {
      next[p] += static_cast<std::size_t>(tally.by_priority.counts[p]);
    }
  }
  // Sized before the parts run, so they assign to existing elements and the vector never moves
  // under them.
  model.items.resize(count);
  run(parts, [&](std::size_t part) {
    std::array<std::size_t, kPriorityCount>& place = tallies[part].next;
    const std::size_t end = std::min(count, (part + 1) * kPartRecords);
    for (std::size_t i = part * kPartRecords; i < end; ++i) {
      const Verdict& verdict = judged[i];
      model.items[place[index_of(verdict.priority)]++] = {&record(i), verdict.priority,
                                                          verdict.category, verdict.suggestion};
    }
  });
  return model;
}

// A run of records in walk order with the part that judged them and the items of each
// section it holds.
struct Run {
  const RecordSegment* segment;
  const EarlyBlock* block;
  std::array<std::size_t, kPriorityCount> counts;  // then where its items begin
};

// The runs in walk order, each with its part and its counts; nothing where one has none.
std::optional<std::vector<Run>> runs_of(std::span<const RecordSegment> segments,
                                        const EarlyParts& early, ReportModel& model) {
  std::vector<Run> runs;
  runs.reserve(segments.size());
  for (const RecordSegment& segment : segments) {
    // An empty segment has no last record, and the size - 1 below would wrap around.
    if (segment.size == 0) continue;
    const EarlyBlock* block = early.find(segment.first);
    // Checking the last record as well as the first makes sure that one block covers the whole
    // segment.
    if (block == nullptr || block->other_types || !block->holds(segment.first + segment.size - 1)) {
      return std::nullopt;
    }
    Run run{&segment, block, {}};
    // A segment that is its whole block takes the block's tallies as they are; a shorter one has
    // its share counted from the verdicts. The model may already hold counts when a later segment
    // fails, so the caller must drop it then.
    if (segment.first == block->first && segment.size == block->size) {
      for (std::size_t p = 0; p < kPriorityCount; ++p) {
        run.counts[p] = static_cast<std::size_t>(block->by_priority.counts[p]);
      }
      model.by_priority.add(block->by_priority);
      model.by_category.add(block->by_category);
      for (std::size_t t = 0; t < block->by_type.size(); ++t) {
        model.by_type.add_known(t, block->by_type[t]);
      }
    } else {
      const Verdict* verdicts = block->verdicts.data() + (segment.first - block->first);
      for (std::size_t i = 0; i < segment.size; ++i) {
        ++run.counts[index_of(verdicts[i].priority)];
        model.by_priority.add(verdicts[i].priority);
        model.by_category.add(verdicts[i].category);
        model.by_type.add_known(verdicts[i].type);
      }
    }
    runs.push_back(run);
  }
  // Segments may come in any order; places within a section are handed out in the order of the
  // runs, so they must be in walk order first.
  std::ranges::sort(runs, {}, [](const Run& run) { return run.segment->place; });
  return runs;
}

}  // namespace

std::optional<ReportModel> build_model(std::span<const RecordSegment> segments,
                                       const EarlyParts& early, const RunParts* run_parts) {
  ReportModel model;
  auto runs = runs_of(segments, early, model);
  if (!runs) return std::nullopt;
  std::array<std::size_t, kPriorityCount> next = section_starts(model.by_priority);
  std::vector<std::size_t> part_starts;  // the first run of each part
  // Starts full so that the first run opens a part. Runs are not split: sizes 300, 300 and 100
  // give one part of 600 and another of 100.
  std::size_t in_part = kPartRecords;
  for (std::size_t r = 0; r < runs->size(); ++r) {
    Run& run = (*runs)[r];
    if (in_part >= kPartRecords) {
      part_starts.push_back(r);
      in_part = 0;
    }
    in_part += run.segment->size;
    for (std::size_t p = 0; p < kPriorityCount; ++p) {
      // Swaps the run's count for its starting place and moves next on by that count: with next at
      // 10 and a count of 4, the run starts at 10 and next becomes 14.
      next[p] += std::exchange(run.counts[p], next[p]);
    }
  }
  // Closes the last part, so that part + 1 is a valid index in place. With no runs this is the
  // only entry and there are no parts.
  part_starts.push_back(runs->size());
  std::size_t count = 0;
  for (const PriorityNames& section : kPriorityNames) count += model.by_priority[section.priority];
  model.items.resize(count);
  const auto place = [&](std::size_t part) {
    for (std::size_t r = part_starts[part]; r < part_starts[part + 1]; ++r) {
      Run& run = (*runs)[r];
      const std::size_t from = static_cast<std::size_t>(run.segment->first - run.block->first);
      for (std::size_t i = 0; i < run.segment->size; ++i) {
        const Verdict& verdict = run.block->verdicts[from + i];
        // The run's place moves on with each item, so a run can be placed only once.
        model.items[run.counts[index_of(verdict.priority)]++] = {
            run.segment->first + i, verdict.priority, verdict.category, verdict.suggestion};
      }
    }
  };
  const std::size_t parts = part_starts.size() - 1;
  if (run_parts != nullptr && parts > 1) {
    (*run_parts)(parts, place);
  } else {
    for (std::size_t part = 0; part < parts; ++part) place(part);
  }
  return model;
}

ReportModel build_model(const std::vector<TodoInfo>& todos, const RunParts* run_parts) {
  // The lambda names its return type because a deduced one would return a copy, while the items
  // need the address of the record itself.
  return model_of(
      todos.size(), [&](std::size_t i) -> const TodoInfo& { return todos[i]; }, run_parts);
}

ReportModel build_model(std::span<const TodoInfo* const> todos, const RunParts* run_parts,
                        const EarlyParts* early) {
  return model_of(
      todos.size(), [&](std::size_t i) -> const TodoInfo& { return *todos[i]; }, run_parts, early);
}

void keep_items(ReportModel& model, const std::function<bool(const JudgedTodo&)>& keep) {
  model.fingerprints.clear();  // numbered among the items there were
  std::erase_if(model.items, [&](const JudgedTodo& item) { return !keep(item); });
  model.by_type = {};
  model.by_priority = {};
  model.by_category = {};
  // Absent markers are not among the items, so the recount below could not restore their number.
  const auto absent = model.by_baseline[static_cast<std::size_t>(BaselineState::Absent)];
  model.by_baseline = {};
  model.by_baseline[static_cast<std::size_t>(BaselineState::Absent)] = absent;
  for (const JudgedTodo& item : model.items) {
    model.by_type.add(item.todo->todo_type);
    model.by_priority.add(item.priority);
    model.by_category.add(item.category);
    ++model.by_baseline[static_cast<std::size_t>(item.baseline)];
  }
}

}  // namespace notesweep
