/*
 * Turns a record's path and comment text into the strings that reports print. report_path takes
 * the record's entry in the context's tree paths where it has one, and otherwise cuts the scan
 * root off its path. Names below the top of a work tree come from string work alone:
 * append_absolute resolves the path, then append_tree_path cuts the top off. alert_message strips
 * the separators that open a marker's text, and append_table_cell keeps a text on one table row.
 */
#include "report/report_text.hpp"

#include <algorithm>
#include <utility>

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

// The bit 0x20 folds an ASCII capital onto its small letter. Bytes from 0x80 up never count as
// punctuation, so Chinese text is kept as text.
bool ascii_punctuation_or_space(unsigned char c) {
  return c < 0x80 && !(c >= '0' && c <= '9') && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

}  // namespace

std::string_view path_below_root(const TodoInfo& todo, std::string_view root) {
  std::string_view path = todo.raw_path().empty() ? todo.file_path() : todo.raw_path();
  if (root.empty()) return path;
  const bool slash = root.ends_with('/');
  // The root must end at a slash: with root "src", "src/a.rs" gives "a.rs", while "srcx/a.rs"
  // stays whole.
  if (path.starts_with(root) && (slash || path.substr(root.size()).starts_with('/'))) {
    path.remove_prefix(root.size() + (slash ? 0 : 1));
  }
  return path;
}

std::string_view report_path(const TodoInfo& todo, const RenderContext& context) {
  if (!context.tree_paths.empty()) {
    const std::optional<std::size_t> at = place_of(todo, context.records);
    // An empty entry is a record outside the work tree, which falls back to its path below the
    // root.
    if (at && *at < context.tree_paths.size() && !context.tree_paths[*at].empty()) {
      return context.tree_paths[*at];
    }
  }
  return path_below_root(todo, context.root);
}

namespace {

// Appends `path` made absolute lexically, as the walk named the files: "..", "." and empty
// names resolved. It never takes more than the working directory, a slash and the path.
void append_absolute(std::string& out, std::string_view path, std::string_view working_directory) {
  const std::size_t start = out.size();
  const auto resolve = [&](std::string_view names) {
    for (std::size_t from = 0; from <= names.size();) {
      std::size_t end = names.find('/', from);
      if (end == std::string_view::npos) end = names.size();
      const std::string_view name = names.substr(from, end - from);
      if (name == "..") {
        // Each kept name went in behind a slash, so past `start` rfind finds one of this path's
        // own and drops one name; at `start`, the root, ".." changes nothing. "../x" from
        // "/home/u" gives "/home/x".
        out.resize(out.size() == start ? start : out.rfind('/'));
      } else if (!name.empty() && name != ".") {
        out.append("/").append(name);
      }
      from = end + 1;
    }
  };
  if (!path.starts_with('/')) resolve(working_directory);
  resolve(path);
}

}  // namespace

std::string lexically_absolute(std::string_view path, std::string_view working_directory) {
  std::string out;
  append_absolute(out, path, working_directory);
  return out;
}

std::size_t append_tree_path(std::string& out, std::string_view path,
                             std::string_view working_directory, std::string_view top) {
  const std::size_t start = out.size();
  append_absolute(out, path, working_directory);
  const std::string_view whole = std::string_view(out).substr(start);
  // With `top` "/w/t/", "/w/t/a" leaves "a". "/w/tx/a" has no slash at index 4 and "/w/t" itself
  // is too short, so both restore `out` and return 0.
  if (!top.ends_with('/') || !whole.starts_with(top.substr(0, top.size() - 1)) ||
      whole.size() < top.size() || whole[top.size() - 1] != '/') {
    out.resize(start);
    return 0;
  }
  out.erase(start, top.size());
  return out.size() - start;
}

std::string tree_path(std::string_view path, std::string_view working_directory,
                      std::string_view top) {
  std::string out;
  out.reserve(working_directory.size() + path.size() + 1);
  append_tree_path(out, path, working_directory, top);
  return out;
}

std::string alert_message(const TodoInfo& todo) {
  std::string spare;
  const std::string_view text = alert_message(todo, spare);
  // Equal data pointers mean that the sentence was made in `spare`, which can be moved out;
  // otherwise the view points into the record's content and is copied.
  return text.data() == spare.data() ? std::move(spare) : std::string(text);
}

std::string_view alert_message(const TodoInfo& todo, std::string& spare) {
  std::string_view text = todo.content;
  while (!text.empty()) {
    if (separator(static_cast<unsigned char>(text.front()))) {
      text.remove_prefix(1);
      continue;
    }
    // Marks of both kinds may be mixed, as in "：- fix", so each round tries both until neither
    // opens the text.
    auto mark =
        std::ranges::find_if(kWideMarks, [&](std::string_view m) { return text.starts_with(m); });
    if (mark == std::ranges::end(kWideMarks)) break;
    text.remove_prefix(mark->size());
  }
  // "*/" of a "/* TODO */" and the like say nothing.
  if (std::ranges::all_of(text, [](char c) { return ascii_punctuation_or_space(c); })) {
    spare = todo.todo_type.empty() ? "Marker without text"
                                   : std::string(todo.todo_type) + " marker without text";
    return spare;
  }
  return text;
}

void append_table_cell(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '|') {
      out.append("\\|");
    } else {
      out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }
  }
}

}  // namespace notesweep
