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

}  // namespace

std::size_t github_item_size(const JudgedTodo& item) {
  return item.todo->file_path.size() + item.todo->content.size() + 64;
}

void append_github_item(std::string& out, const JudgedTodo& item, const RenderContext& context) {
  const TodoInfo& todo = *item.todo;
  out.append("::").append(names_of(item.priority).annotation).append(" file=");
  append_escaped(out, report_path(todo, context), true);
  out.append(",line=").append(std::to_string(todo.line_number)).append(",title=");
  append_escaped(out, todo.todo_type, true);
  out.append("::");
  append_escaped(out, alert_message(todo), false);
  out.push_back('\n');
}

std::string render_github(const ReportModel& model, const RenderContext& context) {
  return assemble_github(model, {0, [&](std::string& out, std::size_t begin, std::size_t end) {
                                   for (std::size_t i = begin; i < end; ++i) {
                                     append_github_item(out, model.items[i], context);
                                   }
                                 }});
}

std::string assemble_github(const ReportModel& model, const AppendItems& items) {
  std::string out;
  out.reserve(items.size);
  items.append(out, 0, model.items.size());
  return out;
}

}  // namespace notesweep
