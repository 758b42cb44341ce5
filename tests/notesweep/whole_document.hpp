#pragma once

// The JSON report as a whole DOM dumps it, which the streamed form must equal byte for byte.

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/formats.hpp"
#include "scan/file_types.hpp"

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
    Json todo = {{"file", item.todo->file_path()}};
    // The file type indexes kFileTypes, so the no-type value has to be ruled out first; such an
    // item gets no file_type key at all.
    if (item.todo->file_type != notesweep::kNoFileType) {
      todo["file_type"] = notesweep::kFileTypes[item.todo->file_type].name;
    }
    todo["line"] = item.todo->line_number;
    todo["type"] = item.todo->todo_type;
    todo["content"] = item.todo->content;
    if (!item.todo->reference.empty()) todo["reference"] = item.todo->reference;
    todo["priority"] = notesweep::text_of(item.priority);
    todo["level"] = notesweep::names_of(item.priority).option;
    todo["category"] = notesweep::text_of(item.category);
    todo["suggestion"] = item.suggestion;
    if (model.compared) todo["baseline"] = notesweep::names_of(item.baseline).sarif;
    todos.push_back(std::move(todo));
  }
  Json statistics = {{"total", model.items.size()},
                     {"by_type", table(model.by_type.rows())},
                     {"by_priority", table(model.by_priority.rows())},
                     {"by_category", table(model.by_category.rows())}};
  if (model.compared) {
    using notesweep::BaselineState;
    auto count = [&](BaselineState state) {
      return model.by_baseline[static_cast<std::size_t>(state)];
    };
    statistics["baseline"] = {{"new", count(BaselineState::New)},
                              {"unchanged", count(BaselineState::Unchanged)},
                              {"resolved", count(BaselineState::Absent)}};
  }
  Json report = {{"statistics", std::move(statistics)}, {"todos", std::move(todos)}};
  // Two-space indent, with non-ASCII text left unescaped. The replace handler turns invalid UTF-8
  // into U+FFFD where the default would throw. dump() ends without a newline, hence the added one.
  return report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace testing_support
