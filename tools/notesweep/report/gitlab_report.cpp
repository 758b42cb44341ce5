/*
 * Writes the report as a JSON array with one object per item, leaving out items a baseline marks
 * unchanged. render_gitlab goes through the format's row, which has assemble_gitlab write the
 * brackets and append_gitlab_item the objects between them. Both write to the same string through
 * separate JsonWriters, so each must be told what the other has written.
 */
#include <algorithm>
#include <string>

#include "report/fingerprint.hpp"
#include "report/formats.hpp"
#include "report/json_writer.hpp"
#include "report/report_text.hpp"

namespace notesweep {

namespace {

// GitLab's severities by priority, in the order of kPriorityNames.
constexpr std::string_view kSeverities[] = {"critical", "major", "minor"};
// The item's priority indexes this table, so a priority without a severity must fail to build.
static_assert(std::size(kSeverities) == kPriorityCount);

// The bytes of an issue beyond its record's fields.
constexpr std::size_t kIssueOverhead = 220;

// The issues lie in the document's array.
constexpr std::size_t kIssueDepth = 1;

}  // namespace

std::size_t gitlab_item_size(const JudgedTodo& item) {
  return 2 * item.todo->file_path().size() + item.todo->content.size() + kIssueOverhead;
}

void append_gitlab_item(std::string& out, const JudgedTodo& item, const RenderContext& context,
                        const Fingerprint& fingerprint, bool first) {
  // Against a baseline, only what the change brings.
  if (item.baseline == BaselineState::Unchanged) return;
  const TodoInfo& todo = *item.todo;
  // The writer starts inside the open array: with items unchanged, new, new, the second opens with
  // a line feed alone and the third with a comma before it.
  JsonWriter json(out, kIssueDepth, !first);
  json.begin_object();
  std::string spare;
  json.field("description", alert_message(todo, spare));
  json.field("check_name", todo.todo_type);
  json.key("fingerprint");
  json.plain_value([&](std::string& text) { append_fingerprint(text, fingerprint); });
  json.known_field("severity", kSeverities[index_of(item.priority)]);
  json.begin_object("location");
  json.field("path", report_path(todo, context));
  json.object_field("lines", "begin", todo.line_number);
  json.end_object();
  json.end_object();
}

std::string render_gitlab(const ReportModel& model, const RenderContext& context) {
  return render_whole(ReportFormat::Gitlab, model, context);
}

std::string assemble_gitlab(const ReportModel& model, const AppendItems& items) {
  std::string out;
  // Four bytes for the two brackets and two line feeds around the items.
  out.reserve(items.size + 4);
  JsonWriter json(out);
  json.begin_array();
  items.append(out, 0, model.items.size());
  // The items bypass this writer, so it must be told the array holds some, or the closing bracket
  // would follow the last issue without a line feed. With none shown the document stays [].
  if (std::ranges::any_of(model.items, [](const JudgedTodo& item) {
        return item.baseline != BaselineState::Unchanged;
      })) {
    json.filled();
  }
  json.end_array();
  out.push_back('\n');
  return out;
}

}  // namespace notesweep
