/*
 * Renders the report model as one JSON object: statistics first, then the records in the model's
 * order. A first pass over the items only sizes the output string; a second writes them through a
 * JsonWriter, whose begin and end calls must pair up.
 */
#include <string>

#include "json_writer.hpp"
#include "report_formats.hpp"

namespace notesweep {

namespace {

// The bytes of an item beyond its record's fields: keys, layout and the constant texts.
constexpr std::size_t kItemOverhead = 300;

// The rows become keys of an object, in the order given, so a key repeated in `rows` would be
// written twice.
void table(JsonWriter& json, std::string_view name, const std::vector<KeyCount>& rows) {
  json.begin_object(name);
  for (const KeyCount& row : rows) json.field(row.key, row.count);
  json.end_object();
}

}  // namespace

std::string render_json(const ReportModel& model) {
  std::size_t item_bytes = 0;
  for (const JudgedTodo& item : model.items) {
    // A 20-byte path with 40 bytes of content counts as 360; an estimate too low costs a
    // reallocation, not output.
    item_bytes += item.todo->file_path.size() + item.todo->content.size() + kItemOverhead;
  }
  std::string out;
  out.reserve(item_bytes + 1024);
  JsonWriter json(out);
  json.begin_object();
  json.begin_object("statistics");
  json.field("total", std::uint64_t{model.items.size()});
  table(json, "by_type", model.by_type.rows());
  table(json, "by_priority", model.by_priority.rows());
  table(json, "by_category", model.by_category.rows());
  // The same flag gates each record's "baseline" field below, so totals and fields appear
  // together.
  if (model.compared) {
    json.begin_object("baseline");
    for (const BaselineNames& state : kBaselineNames) {
      if (state.state == BaselineState::None) continue;
      json.field(state.count, model.by_baseline[static_cast<std::size_t>(state.state)]);
    }
    json.end_object();
  }
  json.end_object();
  json.begin_array("todos");
  for (const JudgedTodo& item : model.items) {
    json.begin_object();
    json.field("file", item.todo->file_path);
    json.field("line", item.todo->line_number);
    json.field("type", item.todo->todo_type);
    json.field("content", item.todo->content);
    if (!item.todo->reference.empty()) json.field("reference", item.todo->reference);
    json.field("priority", text_of(item.priority));
    json.field("level", names_of(item.priority).option);  // as --fail-on spells it
    json.field("category", text_of(item.category));
    json.field("suggestion", item.suggestion);
    if (model.compared) json.field("baseline", names_of(item.baseline).sarif);
    json.end_object();
  }
  json.end_array();
  json.end_object();
  out.push_back('\n');
  return out;
}

}  // namespace notesweep
