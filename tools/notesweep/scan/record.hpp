#pragma once

// The record every part of a run passes on: one marker found in a file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace notesweep {

inline constexpr std::uint8_t kNoFileType = 0xFF;

// A file that holds markers: one for all of its records, in the storage that holds them.
struct FileEntry {
  std::string_view path;  // as the walk built it, e.g. "../vm-core/src/lib.rs"
  // The path's bytes as they are on disk, where `path` had to replace some (invalid UTF-8,
  // control characters); empty where `path` is those bytes.
  std::string_view raw_path = {};
};

// One comment marker found in a file. Its texts are views: of the storage of the records it
// came with (content, reference, its file), or of the marker table (todo_type). Whoever
// holds a record keeps that storage.
struct TodoInfo {
  const FileEntry* file = nullptr;
  std::uint64_t line_number = 0;
  std::string_view content = {};  // the trimmed rest of the line after the marker
  std::string_view todo_type = {};
  // The label in parentheses right after the marker word: "#123" of "// TODO(#123): x".
  // Empty where there is none; the content keeps the label either way.
  std::string_view reference = {};
  // Where the marker word starts in its line, counted from 1: in bytes, and in code points.
  // 0 where the run chose no type.
  std::uint32_t column = 0;
  std::uint32_t char_column = 0;
  // The row of the file-type table whose syntax found the marker; kNoFileType where the run
  // chose no type (the *.rs and *.md files of a plain run).
  std::uint8_t file_type = kNoFileType;

  std::string_view file_path() const { return file != nullptr ? file->path : std::string_view(); }
  std::string_view raw_path() const {
    return file != nullptr ? file->raw_path : std::string_view();
  }

  // By value: two records of one path are equal whichever storage holds them.
  friend bool operator==(const TodoInfo& a, const TodoInfo& b) {
    return a.file_path() == b.file_path() && a.raw_path() == b.raw_path() &&
           a.line_number == b.line_number && a.content == b.content && a.todo_type == b.todo_type &&
           a.reference == b.reference && a.column == b.column && a.char_column == b.char_column &&
           a.file_type == b.file_type;
  }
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
