#pragma once

// The JSON report as a whole DOM dumps it, which the streamed form must equal byte for byte.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report_formats.hpp"

namespace testing_support {

using Json = nlohmann::ordered_json;

// The document as a whole DOM dumps it: what the JSON form has always been.
inline std::string dumped_whole(const notesweep::ReportModel& model) {
  auto table = [](const std::vector<notesweep::KeyCount>& rows) {
    Json out = Json::object();
    for (const auto& row : rows) out[std::string(row.key)] = row.count;
    return out;
  };
  Json todos = Json::array();
  for (const auto& item : model.items) {
    todos.push_back({{"file", item.todo->file_path},
                     {"line", item.todo->line_number},
                     {"type", item.todo->todo_type},
                     {"content", item.todo->content},
                     {"priority", notesweep::text_of(item.priority)},
                     {"level", notesweep::names_of(item.priority).option},
                     {"category", notesweep::text_of(item.category)},
                     {"suggestion", item.suggestion}});
  }
  Json report = {{"statistics",
                  {{"total", model.items.size()},
                   {"by_type", table(model.by_type.rows())},
                   {"by_priority", table(model.by_priority.rows())},
                   {"by_category", table(model.by_category.rows())}}},
                 {"todos", std::move(todos)}};
  return report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace testing_support
