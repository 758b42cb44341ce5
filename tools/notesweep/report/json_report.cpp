#include <string>

#include "report/formats.hpp"
#include "report/json_writer.hpp"
#include "report/scope.hpp"
#include "scan/file_types.hpp"

namespace notesweep {

namespace {

// The bytes of an item beyond its record's fields: keys, layout and the constant texts.
constexpr std::size_t kItemOverhead = 300;

// The items' array lies in the document's object.
constexpr std::size_t kItemDepth = 2;

void table(JsonWriter& json, std::string_view name, const std::vector<KeyCount>& rows) {
  json.begin_object(name);
  for (const KeyCount& row : rows) json.field(row.key, row.count);
  json.end_object();
}

}  // namespace

std::size_t json_item_size(const JudgedTodo& item) {
  const std::size_t blame = item.blame == nullptr ? 0 : blame_size(*item.blame);
  return item.todo->file_path.size() + item.todo->content.size() + kItemOverhead + blame;
}

std::size_t blame_size(const MarkerBlame& blame) {
  return blame.author.size() + blame.email.size() + blame.summary.size() + 160;
}

void append_blame(JsonWriter& json, const MarkerBlame& blame) {
  json.begin_object("blame");
  json.field("commit", blame.commit);
  json.field("author", blame.author);
  json.field("email", blame.email);
  json.field("date", blame.date);
  json.field("summary", blame.summary);
  json.field("boundary", blame.boundary);
  json.end_object();
}

void append_json_item(std::string& out, const JudgedTodo& item, const RenderContext& context,
                      bool first) {
  JsonWriter json(out, kItemDepth, !first);
  json.begin_object();
  json.field("file", item.todo->file_path);
  // Inside a work tree, the path from its top: what a later run matches it by.
  if (context.scope != nullptr && context.scope->work_tree) {
    json.field("path", report_path(*item.todo, context));
  }
  // Only a run that chose types says which type each file was read as.
  if (item.todo->file_type != kNoFileType) {
    json.known_field("file_type", kFileTypes[item.todo->file_type].name);
  }
  json.field("line", item.todo->line_number);
  if (item.todo->column != 0)
    json.field("column", std::uint64_t{item.todo->column});  // bytes, from 1
  json.field("type", item.todo->todo_type);
  json.field("content", item.todo->content);
  if (!item.todo->reference.empty()) json.field("reference", item.todo->reference);
  json.known_field("priority", text_of(item.priority));
  json.known_field("level", names_of(item.priority).option);  // as --fail-on spells it
  json.known_field("category", text_of(item.category));
  json.known_field("suggestion", item.suggestion);
  // Against a baseline every item is new or unchanged.
  if (item.baseline != BaselineState::None)
    json.known_field("baseline", names_of(item.baseline).sarif);
  if (item.blame != nullptr) append_blame(json, *item.blame);
  json.end_object();
}

std::string render_json(const ReportModel& model, const RenderContext& context) {
  return render_whole(ReportFormat::Json, model, context);
}

std::string assemble_json(const ReportModel& model, const RenderContext& context,
                          const AppendItems& items) {
  std::string out;
  out.reserve(items.size + 1024);
  JsonWriter json(out);
  json.begin_object();
  if (context.scope != nullptr) write_scope(json, "scope", *context.scope, false);
  json.begin_object("statistics");
  json.field("total", std::uint64_t{model.items.size()});
  table(json, "by_type", model.by_type.rows());
  table(json, "by_priority", model.by_priority.rows());
  table(json, "by_category", model.by_category.rows());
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
  items.append(out, 0, model.items.size());
  if (!model.items.empty()) json.filled();
  json.end_array();
  json.end_object();
  out.push_back('\n');
  return out;
}

}  // namespace notesweep
