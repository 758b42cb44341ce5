#include <algorithm>
#include <string>

#include "report_formats.hpp"
#include "report_text.hpp"

namespace notesweep {

namespace {

struct Escape {
  char c;
  std::string_view as;
  bool in_properties_only;  // where it would end the property
};

// As the runner reads a workflow command back.
constexpr Escape kEscapes[] = {
    {'%', "%25", false}, {'\r', "%0D", false}, {'\n', "%0A", false},
    {':', "%3A", true},  {',', "%2C", true},
};

void append_escaped(std::string& out, std::string_view text, bool property) {
  for (char c : text) {
    auto escape = std::ranges::find(kEscapes, c, &Escape::c);
    if (escape != std::ranges::end(kEscapes) && (property || !escape->in_properties_only)) {
      out.append(escape->as);
    } else {
      out.push_back(c);
    }
  }
}

constexpr std::string_view kNoReference = " (no reference)";

}  // namespace

std::string render_github(const ReportModel& model, const RenderContext& context) {
  std::string out;
  for (const JudgedTodo& item : model.items) {
    // Against a baseline, what the change brought is what a pull request is to show.
    if (model.compared && item.baseline != BaselineState::New) continue;
    const TodoInfo& todo = *item.todo;
    out.append("::").append(names_of(item.priority).annotation).append(" file=");
    append_escaped(out, report_path(todo, context), true);
    out.append(",line=").append(std::to_string(todo.line_number)).append(",title=");
    append_escaped(out, todo.todo_type, true);
    out.append("::");
    append_escaped(out, alert_message(todo), false);
    if (context.require_reference && todo.reference.empty()) out.append(kNoReference);
    out.push_back('\n');
  }
  return out;
}

}  // namespace notesweep
