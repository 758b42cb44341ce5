#pragma once

// Records as a text of one line each, every field in it, so that two lists are compared by
// same_text: the first record that differs and its neighbours, never both lists whole.

#include <string>
#include <string_view>
#include <vector>

#include "scan/record.hpp"

namespace testing_support {

// Of any range of records: a vector, or the storage that holds a scan's.
template <class Records>
std::string records_text(const Records& records) {
  auto field = [](std::string& out, std::string_view text) {
    for (char c : text) {
      if (c == '\n' || c == '\\' || c == '\t') {
        out.push_back('\\');
        c = c == '\n' ? 'n' : c == '\t' ? 't' : '\\';
      }
      out.push_back(c);
    }
    out.push_back('\t');
  };
  std::string out;
  for (const notesweep::TodoInfo& record : records) {
    field(out, record.file_path());
    field(out, std::to_string(record.line_number));
    field(out, record.todo_type);
    field(out, record.content);
    field(out, record.raw_path());
    field(out, record.reference);
    out.append(std::to_string(record.file_type)).push_back('\n');
  }
  return out;
}

}  // namespace testing_support
