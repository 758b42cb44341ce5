// The scanner's records are exactly those of the rule applied line by line: each points
// at a real line, in line and marker-table order, and its content is what follows the
// marker's first occurrence in the trimmed line, trimmed. So for the plain run's seven
// markers, and for a table: one the input's first line spells ("# TODO|-- x|..."), or where
// that line holds no "|" the table of a file type the input's length picks.
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "reference.hpp"
#include "scan/file_types.hpp"
#include "scan/marker_sieve.hpp"

namespace {

constexpr std::string_view kMarkers[][2] = {
    {"// TODO", "TODO"}, {"// FIXME", "FIXME"}, {"// XXX", "XXX"},     {"// HACK", "HACK"},
    {"// BUG", "BUG"},   {"/* TODO", "TODO"},   {"/* FIXME", "FIXME"},
};

notesweep::MarkerTable table_of(std::string_view text) {
  const std::string_view first = text.substr(0, text.find('\n'));
  if (!first.contains('|')) {
    return notesweep::marker_table_for(
        static_cast<std::uint8_t>(text.size() % notesweep::kFileTypeCount));
  }
  notesweep::MarkerTable table;
  table.file_type = static_cast<std::uint8_t>(first.size() % 7);
  for (std::string_view rest = first; table.markers.size() < 8;) {
    std::string_view part = rest.substr(0, rest.find('|'));
    // At most 16 bytes, cut where a character ends: a marker is valid text.
    if (part.size() > 16) {
      std::size_t cut = 16;
      while (cut > 0 && (static_cast<unsigned char>(part[cut]) & 0xC0) == 0x80) --cut;
      part = part.substr(0, cut);
    }
    if (!part.empty()) {
      table.markers.push_back({std::string(part), "T" + std::to_string(table.markers.size())});
    }
    const std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return table;
}

// The records of the line rule for a table's markers.
notesweep::Records by_the_rule(std::string_view text, const std::string& path,
                               const notesweep::MarkerTable& table) {
  notesweep::Records out;
  out.begin_file(path);
  std::uint64_t number = 0;
  for (std::string_view line : reference::lines(text)) {
    ++number;
    const std::string_view trimmed = reference::trim(line);
    for (const notesweep::MarkerText& marker : table.markers) {
      std::size_t found = trimmed.find(marker.text);
      if (found == std::string_view::npos) continue;
      const std::string_view after = trimmed.substr(found + marker.text.size());
      out.add(number, reference::trim(after), marker.type, notesweep::marker_reference(after),
              table.file_type);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using reference::require;
  // The records of a file count only when it is valid UTF-8; other input is made valid.
  const std::string text = common::lossy_utf8(reference::as_text(data, size));
  const std::string path = "../crate/src/lib.rs";

  notesweep::Records expected;
  expected.begin_file(path);
  std::uint64_t number = 0;
  for (std::string_view line : reference::lines(text)) {
    ++number;
    const std::string_view trimmed = reference::trim(line);
    for (const auto& [marker, type] : kMarkers) {
      std::size_t found = trimmed.find(marker);
      if (found == std::string_view::npos) continue;
      const std::string_view after = trimmed.substr(found + marker.size());
      expected.add(number, reference::trim(after), type, notesweep::marker_reference(after));
    }
  }

  notesweep::Records records;
  notesweep::scan_text(text, path, records);
  require(records.list() == expected.list(), "scan_text gives the records of the line rule");

  const notesweep::MarkerTable table = table_of(text);
  notesweep::Records in_table;
  notesweep::scan_text(text, path, table, in_table);
  require(in_table.list() == by_the_rule(text, path, table).list(),
          "a table's scan gives the line rule");

  // The walk scans a file before it checks its bytes, so any bytes must be safe to scan.
  notesweep::Records raw;
  notesweep::scan_text(reference::as_text(data, size), path, raw);
  notesweep::Records raw_in_table;
  notesweep::scan_text(reference::as_text(data, size), path, table, raw_in_table);
  if (common::is_valid_utf8(reference::as_text(data, size))) {
    require(raw.list() == records.list(), "valid text is scanned as it is");
    require(raw_in_table.list() == in_table.list(), "valid text is scanned as it is with a table");
  }
  return 0;
}
