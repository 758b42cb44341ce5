#include <string>

#include "report_formats.hpp"
#include "report_text.hpp"

namespace notesweep {

namespace {

// As the runner reads a workflow command back: "%", CR and LF in the message, and also ":"
// and "," in a property, where they would end it.
void append_escaped(std::string& out, std::string_view text, bool property) {
  for (char c : text) {
    switch (c) {
      case '%':
        out.append("%25");
        break;
      case '\r':
        out.append("%0D");
        break;
      case '\n':
        out.append("%0A");
        break;
      case ':':
        if (property) {
          out.append("%3A");
        } else {
          out.push_back(c);
        }
        break;
      case ',':
        if (property) {
          out.append("%2C");
        } else {
          out.push_back(c);
        }
        break;
      default:
        out.push_back(c);
    }
  }
}

}  // namespace

std::string render_github(const ReportModel& model, const RenderContext& context) {
  std::string out;
  for (const JudgedTodo& item : model.items) {
    const TodoInfo& todo = *item.todo;
    out.append("::").append(names_of(item.priority).annotation).append(" file=");
    append_escaped(out, path_below_root(todo, context.root), true);
    out.append(",line=").append(std::to_string(todo.line_number)).append(",title=");
    append_escaped(out, todo.todo_type, true);
    out.append("::");
    append_escaped(out, alert_message(todo), false);
    out.push_back('\n');
  }
  return out;
}

}  // namespace notesweep
