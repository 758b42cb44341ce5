#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "notesweep.hpp"
#include "report_formats.hpp"
#include "tally.hpp"

namespace notesweep {

ReportModel build_model(const std::vector<TodoInfo>& todos) {
  const TodoClassifier classifier;
  Tally types(kMarkerTypes);
  Tally priorities(kPriorities);
  Tally categories(kCategories);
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
