#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "notesweep.hpp"
#include "report_formats.hpp"

namespace notesweep {

namespace {

// The row order of the Markdown report's statistics, so that every form lists the same
// table the same way.
constexpr std::string_view kCategories[] = {"测试", "性能", "安全", "重构", "功能",
                                            "Bug",  "文档", "API",  "通用"};

class Counter {
 public:
  explicit Counter(std::span<const std::string_view> order) {
    for (std::string_view key : order) rows_.push_back({std::string(key), 0});
  }
  void add(std::string_view key) {
    auto row = std::ranges::find(rows_, key, &KeyCount::key);
    if (row == rows_.end()) {
      rows_.push_back({std::string(key), 1});
    } else {
      ++row->count;
    }
  }
  std::vector<KeyCount> take() && {
    std::erase_if(rows_, [](const KeyCount& row) { return row.count == 0; });
    return std::move(rows_);
  }

 private:
  std::vector<KeyCount> rows_;
};

}  // namespace

ReportModel build_model(const std::vector<TodoInfo>& todos) {
  const TodoClassifier classifier;
  Counter types(kMarkerTypes);
  Counter priorities(kPriorities);
  Counter categories(kCategories);
  std::vector<JudgedTodo> judged;
  judged.reserve(todos.size());
  for (const TodoInfo& todo : todos) {
    auto [priority, category] = classifier.classify(todo);
    types.add(todo.todo_type);
    priorities.add(priority);
    categories.add(category);
    std::string suggestion = classifier.generate_solution(todo, priority, category);
    judged.push_back({&todo, std::move(priority), std::move(category), std::move(suggestion)});
  }

  // Report order: the sections from high to low, scan order within each; a priority
  // outside the three has no section, as in the Markdown report.
  auto rank = [](const JudgedTodo& item) {
    return std::ranges::find(kPriorities, item.priority) - std::ranges::begin(kPriorities);
  };
  std::ranges::stable_sort(judged, {}, rank);
  std::erase_if(judged,
                [&](const JudgedTodo& item) { return rank(item) == std::ssize(kPriorities); });

  ReportModel model;
  model.items = std::move(judged);
  model.by_type = std::move(types).take();
  model.by_priority = std::move(priorities).take();
  model.by_category = std::move(categories).take();
  return model;
}

}  // namespace notesweep
