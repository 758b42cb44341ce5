#pragma once

// The record every part of a run passes on: one marker found in a file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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

// Records that lie one after another in memory and in walk order, `place` being the first
// one's place in walk order: a run's records stay where its threads made them, and a
// record's place is found by its address.
struct RecordSegment {
  const TodoInfo* first;
  std::size_t size;
  std::size_t place;
};

// The place in walk order of `todo` among `segments`, sorted by address; none where it is
// none of their records.
inline std::optional<std::size_t> place_of(const TodoInfo& todo,
                                           std::span<const RecordSegment> segments) {
  const auto after =
      std::ranges::upper_bound(segments, &todo, std::less<>(), &RecordSegment::first);
  if (after == segments.begin()) return std::nullopt;
  const RecordSegment& segment = *(after - 1);
  // Only a record within the segment is subtracted from its first.
  if (!std::less<>()(&todo, segment.first + segment.size)) return std::nullopt;
  return segment.place + static_cast<std::size_t>(&todo - segment.first);
}

}  // namespace notesweep
