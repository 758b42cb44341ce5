// The index file's parse reads nothing outside its bytes and gives the same entries each time;
// every entry it keeps took at least the fixed part of one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "history/index_file.hpp"

namespace {

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = std::string_view(reinterpret_cast<const char*>(data), size);
  std::vector<notesweep::history::IndexEntry> entries;
  notesweep::history::CacheTree tree;
  const bool parsed = notesweep::history::parse_index(bytes, entries, &tree);
  require(entries.size() * 62 <= size, "an entry takes at least 62 bytes");
  std::vector<notesweep::history::IndexEntry> again;
  require(notesweep::history::parse_index(bytes, again) == parsed, "the parse decides alike");
  require(again.size() == entries.size(), "the parse keeps alike");
  for (std::size_t i = 0; i < again.size(); ++i) {
    require(again[i].path == entries[i].path && again[i].id == entries[i].id, "the same entries");
  }
  return 0;
}
