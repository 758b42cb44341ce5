#pragma once

// The records and the line scan, free of the file layer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace notesweep {

// One comment marker found in a file.
struct TodoInfo {
  std::string file_path;  // as the walk built it, e.g. "../vm-core/src/lib.rs"
  std::uint64_t line_number;
  std::string content;  // the trimmed rest of the line after the marker
  std::string todo_type;
  // The path's bytes as they are on disk, where file_path had to replace some (invalid
  // UTF-8, control characters); empty where file_path is those bytes.
  std::string raw_path = {};

  friend bool operator==(const TodoInfo&, const TodoInfo&) = default;
};

// The markers of a text, as scan_file finds them in a file named `path_text`.
void scan_text(std::string_view text, const std::string& path_text, std::vector<TodoInfo>& out);

}  // namespace notesweep
