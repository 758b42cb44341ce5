#pragma once

// Records written out by tests: their texts and files are kept for the whole test program,
// so that a test's records can be copied, edited and kept in tables as values.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "scan/records.hpp"

namespace testing_support {

// The entry of a file, one for each path and raw path, so that records of one file share it
// as the walk's do.
inline const notesweep::FileEntry* file_entry(std::string_view path, std::string_view raw = {}) {
  static std::mutex mutex;
  static notesweep::Records store;
  static std::map<std::pair<std::string, std::string>, const notesweep::FileEntry*> entries;
  const std::lock_guard lock(mutex);
  auto [at, added] = entries.try_emplace({std::string(path), std::string(raw)}, nullptr);
  if (added) at->second = store.keep_file(path, raw);
  return at->second;
}

// A text kept as long as the program runs.
inline std::string_view kept(std::string_view text) {
  static std::mutex mutex;
  static notesweep::TextArena texts;
  const std::lock_guard lock(mutex);
  return texts.keep(text);
}

// A record in the order of its fields as a test reads them.
inline notesweep::TodoInfo test_todo(std::string_view path, std::uint64_t line,
                                     std::string_view content, std::string_view type,
                                     std::string_view raw = {}, std::string_view reference = {},
                                     std::uint8_t file_type = notesweep::kNoFileType) {
  return {file_entry(path, raw), line, kept(content), kept(type), kept(reference), 0, 0, file_type};
}

}  // namespace testing_support
