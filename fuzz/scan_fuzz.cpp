// The scanner's records are exactly those of the rule applied line by line: each points
// at a real line, in line and marker-table order, and its content is what follows the
// marker's first occurrence in the trimmed line, trimmed.
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "marker_scan.hpp"
#include "reference.hpp"

namespace {

constexpr std::string_view kMarkers[][2] = {
    {"// TODO", "TODO"}, {"// FIXME", "FIXME"}, {"// XXX", "XXX"},     {"// HACK", "HACK"},
    {"// BUG", "BUG"},   {"/* TODO", "TODO"},   {"/* FIXME", "FIXME"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using reference::require;
  // The records of a file count only when it is valid UTF-8; other input is made valid.
  const std::string text = common::lossy_utf8(reference::as_text(data, size));
  const std::string path = "../crate/src/lib.rs";

  std::vector<notesweep::TodoInfo> expected;
  std::uint64_t number = 0;
  for (std::string_view line : reference::lines(text)) {
    ++number;
    const std::string_view trimmed = reference::trim(line);
    for (const auto& [marker, type] : kMarkers) {
      std::size_t found = trimmed.find(marker);
      if (found == std::string_view::npos) continue;
      const std::string_view after = trimmed.substr(found + marker.size());
      expected.push_back({path,
                          number,
                          std::string(reference::trim(after)),
                          std::string(type),
                          {},
                          std::string(notesweep::marker_reference(after))});
    }
  }

  std::vector<notesweep::TodoInfo> records;
  notesweep::scan_text(text, path, records);
  require(records == expected, "scan_text gives the records of the line rule");

  // The walk scans a file before it checks its bytes, so any bytes must be safe to scan.
  std::vector<notesweep::TodoInfo> raw;
  notesweep::scan_text(reference::as_text(data, size), path, raw);
  if (common::is_valid_utf8(reference::as_text(data, size))) {
    require(raw == records, "valid text is scanned as it is");
  }
  return 0;
}
