#include <algorithm>
#include <string>

#include "common/text_utf8.hpp"
#include "report/formats.hpp"
#include "report/report_text.hpp"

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

void append_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

// The length of the UTF-8 sequence at the start of `text`, 0 where it is invalid.
std::size_t sequence_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t size = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (lead >= 0x80 && lead < 0xC0) return 0;
  if (size > text.size() || !common::is_valid_utf8(text.substr(0, size))) return 0;
  return size;
}

// A control character (C0, DEL, C1) or a byte of no UTF-8 sequence goes as %XX, so that the
// log a runner shows gets nothing a terminal acts on.
void append_escaped(std::string& out, std::string_view text, bool property) {
  // Printable ASCII but '%' (and, in a property, ':' and ',') goes as it is: most of a text,
  // appended a run at a time.
  const auto plain = [property](unsigned char c) {
    return c >= 0x20 && c < 0x7F && c != '%' && !(property && (c == ':' || c == ','));
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t run = i;
    while (run < text.size() && plain(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text.substr(i, run - i));
    i = run;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    auto escape = std::ranges::find(kEscapes, static_cast<char>(c), &Escape::c);
    if (escape != std::ranges::end(kEscapes) && (property || !escape->in_properties_only)) {
      out.append(escape->as);
      ++i;
      continue;
    }
    const std::size_t size = sequence_length(text.substr(i));
    const bool c1 = size == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (size == 0 || c < 0x20 || c == 0x7F || c1) {
      for (std::size_t n = std::max<std::size_t>(size, 1); n > 0; --n, ++i) {
        append_byte(out, static_cast<unsigned char>(text[i]));
      }
      continue;
    }
    out.append(text.substr(i, size));
    i += size;
  }
}

constexpr std::string_view kNoReference = " (no reference)";

// Against a baseline, what the change brought is what a pull request is to show.
bool shown(const JudgedTodo& item) { return item.baseline != BaselineState::Unchanged; }

// The closing notice: the markers shown counted by priority, as GitHub shows only some
// annotations of a step.
void append_counts(std::string& out, const ReportModel& model) {
  PriorityTally counts;
  std::size_t total = 0;
  for (const JudgedTodo& item : model.items) {
    if (!shown(item)) continue;
    counts.add(item.priority);
    ++total;
  }
  out.append("::notice title=notesweep::").append(std::to_string(total));
  if (model.compared) out.append(" new");
  out.append(total == 1 ? " marker: " : " markers: ");
  for (const PriorityNames& row : kPriorityNames) {
    if (row.priority != Priority::High) out.append(", ");
    out.append(std::to_string(counts[row.priority])).append(" ").append(row.option);
  }
  out.push_back('\n');
}

}  // namespace

std::size_t github_item_size(const JudgedTodo& item) {
  const std::size_t blame = item.blame == nullptr ? 0 : item.blame->author.size() + 16;
  return item.todo->file_path().size() + item.todo->content.size() + 64 + blame;
}

void append_github_item(std::string& out, const JudgedTodo& item, const RenderContext& context) {
  if (!shown(item)) return;
  const TodoInfo& todo = *item.todo;
  out.append("::").append(names_of(item.priority).annotation).append(" file=");
  append_escaped(out, report_path(todo, context), true);
  out.append(",line=").append(std::to_string(todo.line_number));
  if (todo.char_column != 0) out.append(",col=").append(std::to_string(todo.char_column));
  out.append(",title=");
  append_escaped(out, todo.todo_type, true);
  out.append("::");
  std::string spare;
  append_escaped(out, alert_message(todo, spare), false);
  if (context.require_reference && todo.reference.empty()) out.append(kNoReference);
  if (item.blame != nullptr) {
    out.append(" (");
    append_escaped(out, item.blame->author, false);
    out.append(", ").append(std::string_view(item.blame->date).substr(0, 10)).append(")");
  }
  out.push_back('\n');
}

std::string render_github(const ReportModel& model, const RenderContext& context) {
  return render_whole(ReportFormat::Github, model, context);
}

std::string assemble_github(const ReportModel& model, const AppendItems& items) {
  std::string out;
  out.reserve(items.size);
  items.append(out, 0, model.items.size());
  append_counts(out, model);
  return out;
}

}  // namespace notesweep
