// What the manual page and the guide are made from at build time, never installed.
//   notesweep_docs --help | --version  the whole manual text, for help2man
//   notesweep_docs guide               the guide's tables of file types and options (Markdown)
//   notesweep_docs man-types           the manual page's rows of file types (help2man include)
#include <string>
#include <string_view>

#include "cli/command_line.hpp"
#include "common/entry.hpp"
#include "scan/file_types.hpp"

namespace {

// A text in a table's cell, where a | would end the cell.
void append_cell(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '|') out.push_back('\\');
    out.push_back(c);
  }
}

// Each blank-separated word as a code span.
std::string code_spans(std::string_view words) {
  std::string out;
  notesweep::for_each_word(words, [&](std::string_view word) {
    if (!out.empty()) out.push_back(' ');
    out.push_back('`');
    append_cell(out, word);
    out.push_back('`');
  });
  return out;
}

std::string guide_tables() {
  std::string out = "| type | names | line comments | block comments |\n|---|---|---|---|\n";
  for (const notesweep::FileTypeRow& row : notesweep::kFileTypes) {
    out.append("| ").append(row.name).append(" | ").append(code_spans(row.globs));
    out.append(" | ").append(code_spans(notesweep::line_leaders(*row.syntax))).append(" | ");
    out.append(code_spans(notesweep::block_openers(*row.syntax)));
    out.append(" |\n");
  }
  out.append("\n| option | what it does |\n|---|---|\n");
  for (const common::cli::OptionRow& row : common::cli::option_rows(notesweep::kTool)) {
    std::string_view spelled = row.spelled;
    spelled.remove_prefix(spelled.find('-'));
    out.append("| `").append(spelled).append("` | ");
    append_cell(out, row.help);
    out.append(" |\n");
  }
  return out;
}

// A text as roff shows it literally.
std::string roff(std::string_view text) {
  std::string out;
  if (text.starts_with('.') || text.starts_with('\'')) out.append("\\&");
  for (char c : text) {
    switch (c) {
      case '\\':
        out.append("\\e");
        break;
      case '-':
        out.append("\\-");
        break;
      case '"':
        out.append("\\(dq");
        break;
      case '\'':
        out.append("\\(aq");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// --type-list's lines as the rows of the manual page's section.
std::string man_types() {
  std::string out = "[FILE TYPES]\n";
  const std::string list = notesweep::file_type_list();
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(line.size() + 1);
    const std::size_t colon = line.find(": ");
    out.append(".TP\n.B ").append(roff(line.substr(0, colon))).append("\n");
    out.append(roff(line.substr(colon + 2))).append("\n");
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  return common::tool_main([&] {
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode == "--help") {
      common::print(common::cli::manual_text(notesweep::kTool));
    } else if (mode == "guide") {
      common::print(guide_tables());
    } else if (mode == "man-types") {
      common::print(man_types());
    } else {
      auto parsed = common::cli::parse(notesweep::kTool, argc, argv);
      return parsed ? 2 : common::cli::finish(parsed.error());
    }
    return 0;
  });
}
