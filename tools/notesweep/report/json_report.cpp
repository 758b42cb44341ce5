#include <cstdint>
#include <string>

#include "report/formats.hpp"
#include "report/json_writer.hpp"
#include "report/report_text.hpp"
#include "report/scope.hpp"
#include "scan/file_types.hpp"

namespace notesweep {

namespace {

// The bytes of an item beyond its record's fields: keys, layout and the constant texts.
constexpr std::size_t kItemOverhead = 300;

void table(JsonWriter& json, std::string_view name, const std::vector<KeyCount>& rows) {
  json.begin_object(name);
  for (const KeyCount& row : rows) json.field(row.key, row.count);
  json.end_object();
}

}  // namespace

std::size_t json_item_size(const JudgedTodo& item) {
  const std::size_t blame = item.blame == nullptr ? 0 : blame_size(*item.blame);
  return item.todo->file_path().size() + item.todo->content.size() + kItemOverhead + blame;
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

namespace {

// An item's fields lie three containers deep (the document, its array, the item): each
// after a comma, a line feed and six spaces, its key as the writer writes it. The fixed
// parts go in whole, so that an item costs a few appends a field.
constexpr std::size_t kFieldDepth = 3;

void text_field(std::string& out, std::string_view head, std::string_view text) {
  out.append(head);
  append_json_string(out, text);
}

// A text of the tool's own tables: nothing in it to escape.
void known_field(std::string& out, std::string_view head, std::string_view text) {
  out.append(head).append("\"").append(text).append("\"");
}

void number_field(std::string& out, std::string_view head, std::uint64_t number) {
  out.append(head);
  append_number(out, number);
}

}  // namespace

void append_json_item(std::string& out, const JudgedTodo& item, const RenderContext& context,
                      bool first) {
  const TodoInfo& todo = *item.todo;
  text_field(out,
             first ? "\n    {\n      \"file\": " : ",\n    {\n      \"file\": ", todo.file_path());
  // Inside a work tree, the path from its top: what a later run matches it by.
  if (context.scope != nullptr && context.scope->work_tree) {
    text_field(out, ",\n      \"path\": ", report_path(todo, context));
  }
  // Only a run that chose types says which type each file was read as.
  if (todo.file_type != kNoFileType) {
    known_field(out, ",\n      \"file_type\": ", kFileTypes[todo.file_type].name);
  }
  number_field(out, ",\n      \"line\": ", todo.line_number);
  if (todo.column != 0) number_field(out, ",\n      \"column\": ", todo.column);  // bytes, from 1
  text_field(out, ",\n      \"type\": ", todo.todo_type);
  text_field(out, ",\n      \"content\": ", todo.content);
  if (!todo.reference.empty()) text_field(out, ",\n      \"reference\": ", todo.reference);
  known_field(out, ",\n      \"priority\": ", text_of(item.priority));
  known_field(out,
              ",\n      \"level\": ", names_of(item.priority).option);  // as --fail-on spells it
  known_field(out, ",\n      \"category\": ", text_of(item.category));
  known_field(out, ",\n      \"suggestion\": ", item.suggestion);
  // Against a baseline every item is new or unchanged.
  if (item.baseline != BaselineState::None) {
    known_field(out, ",\n      \"baseline\": ", names_of(item.baseline).sarif);
  }
  if (item.blame != nullptr) {
    JsonWriter json(out, kFieldDepth, true);
    append_blame(json, *item.blame);
  }
  out.append("\n    }");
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
