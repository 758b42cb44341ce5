// One line per marker in the form compilers give their diagnostics, which editors' error
// lists, problem matchers and hooks read as they are: path:line:col: level: TYPE(ref): text

#include "report/formats.hpp"
#include "report/report_text.hpp"
#include "report/tally.hpp"

namespace notesweep {

namespace {

// As a search tool colours its matches: the path, the numbers, the marker word.
constexpr std::string_view kPathColor = "\x1b[35m";
constexpr std::string_view kNumberColor = "\x1b[32m";
constexpr std::string_view kWordColor = "\x1b[1;31m";
constexpr std::string_view kReset = "\x1b[0m";

void append_colored(std::string& out, std::string_view text, std::string_view color, bool on) {
  if (on) out.append(color);
  out.append(text);
  if (on) out.append(kReset);
}

// The content without what the line shows already: the reference and the colon after it.
std::string_view message_of(const TodoInfo& todo) {
  std::string_view text = todo.content;
  if (!todo.reference.empty() && text.starts_with('(') &&
      text.substr(1).starts_with(todo.reference) &&
      text.substr(1 + todo.reference.size()).starts_with(')')) {
    text.remove_prefix(todo.reference.size() + 2);
  }
  if (text.starts_with(':')) text.remove_prefix(1);
  while (text.starts_with(' ') || text.starts_with('\t')) text.remove_prefix(1);
  return text;
}

}  // namespace

std::size_t line_item_size(const JudgedTodo& item) {
  const std::size_t blame = item.blame == nullptr ? 0 : item.blame->author.size() + 16;
  return item.todo->file_path().size() + item.todo->content.size() + 48 + blame;
}

void append_line_item(std::string& out, const JudgedTodo& item, const RenderContext& context) {
  const TodoInfo& todo = *item.todo;
  const bool on = context.color;
  append_colored(out, todo.file_path(), kPathColor, on);
  out.push_back(':');
  if (on) out.append(kNumberColor);
  append_number(out, todo.line_number);
  if (todo.column != 0) {
    if (on) out.append(kReset);
    out.push_back(':');
    if (on) out.append(kNumberColor);
    append_number(out, todo.column);
  }
  if (on) out.append(kReset);
  out.append(": ").append(names_of(item.priority).level).append(": ");
  append_colored(out, todo.todo_type, kWordColor, on);
  if (!todo.reference.empty()) out.append("(").append(todo.reference).append(")");
  if (const std::string_view message = message_of(todo); !message.empty()) {
    out.append(": ").append(message);
  }
  if (item.blame != nullptr) {
    out.append(" (").append(item.blame->author).append(", ");
    out.append(std::string_view(item.blame->date).substr(0, 10)).append(")");
  }
  out.push_back('\n');
}

std::string assemble_line(const ReportModel& model, const AppendItems& items) {
  std::string out;
  out.reserve(items.size);
  items.append(out, 0, model.items.size());
  return out;
}

std::string render_line(const ReportModel& model, const RenderContext& context) {
  return render_whole(ReportFormat::Line, model, context);
}

}  // namespace notesweep
