// The items made on the walk's threads as its parts end, against the renderers of the model.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "report/early_parts.hpp"
#include "report/formats.hpp"
#include "report/report_text.hpp"
#include "same_text.hpp"
#include "test_records.hpp"
#include "walk/task_pool.hpp"

namespace {

using notesweep::RecordSegment;
using notesweep::ReportFormat;
using notesweep::TodoInfo;

constexpr std::string_view kTop = "/work/tree/";
constexpr std::string_view kWorkingDirectory = "/work/tree/tools";

// Parts of a walk as its threads leave them: each its own array, several markers a file,
// every priority, an unknown type, texts that need escapes.
std::vector<std::vector<TodoInfo>> walk_parts(const char* sixth_type = "NOTE") {
  const char* types[] = {"TODO", "FIXME", "HACK", "XXX", "BUG", sixth_type};
  const char* texts[] = {"write docs", "security: check \"input\"", "optimize loop", "", ": */",
                         "tab\there ü"};
  std::vector<std::vector<TodoInfo>> parts(5);
  std::size_t n = 0;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    for (std::size_t i = 0; i < 200 + 70 * part; ++i, ++n) {
      parts[part].push_back(testing_support::test_todo(
          "../p" + std::to_string(part) + "/f" + std::to_string(i / 3) + ".rs", i + 1, texts[n % 6],
          types[n * 5 % 6]));
    }
  }
  // Equal markers of one file, which SARIF numbers.
  parts[3][5].content = parts[3][4].content;
  parts[3][5].todo_type = parts[3][4].todo_type;
  return parts;
}

struct Walk {
  std::vector<const TodoInfo*> order;
  std::vector<RecordSegment> segments;  // by address
  std::vector<std::string> tree_paths;

  void add(const std::vector<TodoInfo>& part, std::size_t from, std::size_t to) {
    segments.push_back({part.data() + from, to - from, order.size()});
    for (std::size_t i = from; i < to; ++i) order.push_back(&part[i]);
  }
};

// Part 0 is a walk whose subtrees went to the other parts: its records lie around theirs.
Walk walk_of(const std::vector<std::vector<TodoInfo>>& parts) {
  Walk walk;
  walk.add(parts[0], 0, 50);
  walk.add(parts[1], 0, parts[1].size());
  walk.add(parts[0], 50, 120);
  walk.add(parts[2], 0, parts[2].size());
  walk.add(parts[3], 0, parts[3].size());
  walk.add(parts[0], 120, parts[0].size());
  walk.add(parts[4], 0, parts[4].size());
  std::ranges::sort(walk.segments, std::less<>(), &RecordSegment::first);
  for (const TodoInfo* todo : walk.order) {
    walk.tree_paths.push_back(notesweep::tree_path(todo->file_path(), kWorkingDirectory, kTop));
  }
  return walk;
}

// The same items, judged alike, and the same tallies.
void expect_same_model(const notesweep::ReportModel& model, const notesweep::ReportModel& serial) {
  ASSERT_EQ(model.items.size(), serial.items.size());
  for (std::size_t i = 0; i < model.items.size(); ++i) {
    EXPECT_EQ(model.items[i].todo, serial.items[i].todo) << i;
    EXPECT_EQ(model.items[i].priority, serial.items[i].priority) << i;
    EXPECT_EQ(model.items[i].category, serial.items[i].category) << i;
    EXPECT_EQ(model.items[i].suggestion, serial.items[i].suggestion) << i;
  }
  const auto rows = [](const auto& tally) {
    std::vector<std::pair<std::string_view, std::int32_t>> out;
    for (const auto& row : tally.rows()) out.emplace_back(row.key, row.count);
    return out;
  };
  EXPECT_EQ(rows(model.by_type), rows(serial.by_type));
  EXPECT_EQ(rows(model.by_priority), rows(serial.by_priority));
  EXPECT_EQ(rows(model.by_category), rows(serial.by_category));
}

TEST(EarlyParts, ItemsMadeAsThePartsEndAreTheBytesOfTheRenderers) {
  const auto parts = walk_parts();
  const Walk walk = walk_of(parts);
  const std::vector<std::string_view> paths(walk.tree_paths.begin(), walk.tree_paths.end());
  notesweep::ReportScope scope;
  scope.work_tree = true;
  notesweep::RenderContext context{"..", kTop, "1.0"};
  // A marker word of the run's own, with a rule in SARIF.
  const std::vector<std::string> words = {"NOTE"};
  context.marker_words = words;
  context.records = walk.segments;
  context.tree_paths = paths;
  context.scope = &scope;
  const notesweep::ReportModel serial = notesweep::build_model(walk.order, nullptr);
  notesweep::TaskPool pool(4);
  const notesweep::RunParts on_threads = [&](std::size_t count, const auto& part) {
    pool.run_parts(count, part);
  };
  // Every part made early, none (all made with the report), and some.
  for (const std::size_t budget : {std::numeric_limits<std::size_t>::max(), std::size_t{0},
                                   std::size_t{50'000}, std::size_t{150'000}}) {
    for (const ReportFormat format :
         {ReportFormat::Markdown, ReportFormat::Json, ReportFormat::Sarif, ReportFormat::Github,
          ReportFormat::Line}) {
      notesweep::RenderContext early_context{"..", {}, "1.0"};
      early_context.marker_words = words;
      notesweep::EarlyParts early(
          notesweep::EarlyRendering{format, early_context, std::string(kTop),
                                    std::string(kWorkingDirectory)},
          budget);
      // The parts end in any order, on any thread.
      std::vector<std::jthread> threads;
      for (std::size_t i = parts.size(); i-- > 0;) {
        threads.emplace_back([&, i] { early.add(parts[i]); });
      }
      threads.clear();
      early.seal();
      const notesweep::ReportModel model = notesweep::build_model(walk.order, &on_threads, &early);
      ASSERT_NO_FATAL_FAILURE(expect_same_model(model, serial));
      const auto items = notesweep::early_items(early, walk.segments);
      ASSERT_TRUE(items.has_value());
      std::string document;
      std::size_t made = 0;
      notesweep::early_document(
          format, model, context, *items, early, &on_threads,
          [&](std::string_view piece) { document.append(piece); },
          [&](std::string piece) {
            document.append(piece);
            ++made;
          });
      EXPECT_SAME_TEXT(document, notesweep::row_of(format).render(serial, context))
          << notesweep::row_of(format).name << " " << budget;
      // Beside the text around the items, only the items past the budget are made with the
      // report.
      if (budget == 0 || budget == std::numeric_limits<std::size_t>::max()) {
        EXPECT_EQ(made <= notesweep::kPriorityCount + 2, budget != 0) << budget;
      }
    }
  }
}

TEST(EarlyParts, RecordsNoPartMadeAreJudgedByTheModelAndRenderedByTheRenderers) {
  const auto parts = walk_parts();
  const Walk walk = walk_of(parts);
  notesweep::EarlyParts early(
      notesweep::EarlyRendering{ReportFormat::Markdown, {"..", {}, "1.0"}, {}, {}});
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) early.add(parts[i]);
  early.seal();
  const notesweep::ReportModel serial = notesweep::build_model(walk.order, nullptr);
  const notesweep::ReportModel model = notesweep::build_model(walk.order, nullptr, &early);
  ASSERT_NO_FATAL_FAILURE(expect_same_model(model, serial));
  EXPECT_FALSE(notesweep::early_items(early, walk.segments).has_value());
  EXPECT_FALSE(notesweep::build_model(walk.segments, early, nullptr).has_value());
  // A SARIF result of a file read as a chosen type names its artifact: left to the renderer.
  auto typed = parts;
  typed[2][0].file_type = 3;
  notesweep::EarlyParts sarif(
      notesweep::EarlyRendering{ReportFormat::Sarif, {"..", {}, "1.0"}, {}, {}});
  for (const auto& part : typed) sarif.add(part);
  sarif.seal();
  EXPECT_FALSE(notesweep::early_items(sarif, walk_of(typed).segments).has_value());
  // Judged only: nothing to piece together.
  notesweep::EarlyParts judged;
  for (const auto& part : parts) judged.add(part);
  judged.seal();
  EXPECT_FALSE(notesweep::early_items(judged, walk.segments).has_value());
}

TEST(EarlyParts, TheModelIsPlacedRunByRunFromThePartsTallies) {
  const auto parts = walk_parts("BUG");
  const Walk walk = walk_of(parts);
  notesweep::EarlyParts early;
  for (std::size_t i = parts.size(); i-- > 0;) early.add(parts[i]);
  early.seal();
  const notesweep::ReportModel serial = notesweep::build_model(walk.order, nullptr);
  notesweep::TaskPool pool(4);
  const notesweep::RunParts on_threads = [&](std::size_t count, const auto& part) {
    pool.run_parts(count, part);
  };
  for (const notesweep::RunParts* run_parts : {&on_threads, (const notesweep::RunParts*)nullptr}) {
    const auto model = notesweep::build_model(walk.segments, early, run_parts);
    ASSERT_TRUE(model.has_value());
    expect_same_model(*model, serial);
  }
  // A type beyond the five is tallied in the order the walk meets it: left to the records.
  const auto others = walk_parts();
  notesweep::EarlyParts judged;
  for (const auto& part : others) judged.add(part);
  judged.seal();
  const Walk other_walk = walk_of(others);
  EXPECT_FALSE(notesweep::build_model(other_walk.segments, judged, nullptr).has_value());
  expect_same_model(notesweep::build_model(other_walk.order, nullptr, &judged),
                    notesweep::build_model(other_walk.order, nullptr));
}

}  // namespace
