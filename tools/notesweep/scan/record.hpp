#pragma once

// The record every part of a run passes on: one marker found in a file.

#include <cstdint>
#include <string>

namespace notesweep {

inline constexpr std::uint8_t kNoFileType = 0xFF;

// One comment marker found in a file.
struct TodoInfo {
  std::string file_path;  // as the walk built it, e.g. "../vm-core/src/lib.rs"
  std::uint64_t line_number;
  std::string content;  // the trimmed rest of the line after the marker
  std::string todo_type;
  // The path's bytes as they are on disk, where file_path had to replace some (invalid
  // UTF-8, control characters); empty where file_path is those bytes.
  std::string raw_path = {};
  // The label in parentheses right after the marker word: "#123" of "// TODO(#123): x".
  // Empty where there is none; the content keeps the label either way.
  std::string reference = {};
  // The row of the file-type table whose syntax found the marker; kNoFileType where the run
  // chose no type (the *.rs and *.md files of a plain run).
  std::uint8_t file_type = kNoFileType;
  // Where the marker word starts in its line, counted from 1: in bytes, and in code points.
  // 0 where the run chose no type.
  std::uint32_t column = 0;
  std::uint32_t char_column = 0;

  friend bool operator==(const TodoInfo&, const TodoInfo&) = default;
};

}  // namespace notesweep
