#include "report/report_text.hpp"

#include <algorithm>

#include "report/formats.hpp"

namespace notesweep {

namespace {

// Full-width marks that follow a marker in Chinese comments as ":" or "," do in English ones.
constexpr std::string_view kWideMarks[] = {"：", "，", "。", "；", "、", "！", "？", "　"};

// What separates a marker from its text: ": ", " - ", "; ", "=> "... Brackets, quotes and
// markup that open the text are the text's own.
bool separator(unsigned char c) {
  return std::string_view(" \t\v\f\r!,-.:;=>?|~/\\").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

bool ascii_punctuation_or_space(unsigned char c) {
  return c < 0x80 && !(c >= '0' && c <= '9') && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

}  // namespace

std::string_view path_below_root(const TodoInfo& todo, std::string_view root) {
  std::string_view path = todo.raw_path.empty() ? todo.file_path : todo.raw_path;
  if (root.empty()) return path;
  const bool slash = root.ends_with('/');
  if (path.starts_with(root) && (slash || path.substr(root.size()).starts_with('/'))) {
    path.remove_prefix(root.size() + (slash ? 0 : 1));
  }
  return path;
}

std::string_view report_path(const TodoInfo& todo, const RenderContext& context) {
  if (!context.tree_paths.empty()) {
    const std::optional<std::size_t> at = place_of(todo, context.records);
    if (at && *at < context.tree_paths.size() && !context.tree_paths[*at].empty()) {
      return context.tree_paths[*at];
    }
  }
  return path_below_root(todo, context.root);
}

std::string lexically_absolute(std::string_view path, std::string_view working_directory) {
  // As the walk named the files: "..", "." and empty names resolved.
  std::string whole;
  if (!path.starts_with('/')) whole.assign(working_directory).push_back('/');
  whole.append(path);
  std::string out;
  for (std::size_t start = 0; start <= whole.size();) {
    std::size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    const std::string_view name = std::string_view(whole).substr(start, end - start);
    if (name == "..") {
      out.resize(out.empty() ? 0 : out.rfind('/'));
    } else if (!name.empty() && name != ".") {
      out.append("/").append(name);
    }
    start = end + 1;
  }
  return out;
}

std::string tree_path(std::string_view path, std::string_view working_directory,
                      std::string_view top) {
  const std::string out = lexically_absolute(path, working_directory);
  if (!top.ends_with('/') || !out.starts_with(top.substr(0, top.size() - 1)) ||
      out.size() < top.size() || out[top.size() - 1] != '/') {
    return {};
  }
  return out.substr(top.size());
}

std::string alert_message(const TodoInfo& todo) {
  std::string_view text = todo.content;
  while (!text.empty()) {
    if (separator(static_cast<unsigned char>(text.front()))) {
      text.remove_prefix(1);
      continue;
    }
    auto mark =
        std::ranges::find_if(kWideMarks, [&](std::string_view m) { return text.starts_with(m); });
    if (mark == std::ranges::end(kWideMarks)) break;
    text.remove_prefix(mark->size());
  }
  // "*/" of a "/* TODO */" and the like say nothing.
  if (std::ranges::all_of(text, [](char c) { return ascii_punctuation_or_space(c); })) {
    return todo.todo_type.empty() ? "Marker without text" : todo.todo_type + " marker without text";
  }
  return std::string(text);
}

}  // namespace notesweep
