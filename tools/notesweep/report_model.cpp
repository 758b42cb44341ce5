#include <array>
#include <vector>

#include "report_formats.hpp"
#include "todo_classifier.hpp"

namespace notesweep {

ReportModel build_model(const std::vector<TodoInfo>& todos) {
  const TodoClassifier classifier;
  ReportModel model;
  std::vector<Judgement> judged;
  judged.reserve(todos.size());
  for (const TodoInfo& todo : todos) {
    const Judgement judgement = classifier.classify(todo);
    model.by_type.add(todo.todo_type);
    model.by_priority.add(judgement.priority);
    model.by_category.add(judgement.category);
    judged.push_back(judgement);
  }

  // Report order: the sections from high to low, scan order within each, placed by a
  // counting sort over the priority tally.
  std::array<std::size_t, kPriorityCount> next{};
  for (std::size_t p = 1; p < kPriorityCount; ++p) {
    next[p] = next[p - 1] + static_cast<std::size_t>(model.by_priority.counts[p - 1]);
  }
  model.items.resize(todos.size());
  for (std::size_t i = 0; i < todos.size(); ++i) {
    const auto [priority, category] = judged[i];
    model.items[next[index_of(priority)]++] = {
        &todos[i], priority, category, classifier.generate_solution(todos[i], priority, category)};
  }
  return model;
}

}  // namespace notesweep
