#include <nlohmann/json.hpp>

#include "report_formats.hpp"

namespace notesweep {

namespace {

using Json = nlohmann::ordered_json;

Json table(const std::vector<KeyCount>& rows) {
  Json out = Json::object();
  for (const KeyCount& row : rows) out[row.key] = row.count;
  return out;
}

}  // namespace

std::string render_json(const ReportModel& model) {
  Json todos = Json::array();
  for (const JudgedTodo& item : model.items) {
    todos.push_back({
        {"file", item.todo->file_path},
        {"line", item.todo->line_number},
        {"type", item.todo->todo_type},
        {"content", item.todo->content},
        {"priority", item.priority},
        {"category", item.category},
        {"suggestion", item.suggestion},
    });
  }
  Json report = {
      {"statistics",
       {
           {"total", model.items.size()},
           {"by_type", table(model.by_type)},
           {"by_priority", table(model.by_priority)},
           {"by_category", table(model.by_category)},
       }},
      {"todos", std::move(todos)},
  };
  // Replacing rather than throwing on invalid UTF-8: no exception leaves a renderer.
  std::string out = report.dump(2, ' ', false, Json::error_handler_t::replace);
  out.push_back('\n');
  return out;
}

}  // namespace notesweep
