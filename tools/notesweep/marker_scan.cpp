#include "marker_scan.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/text.hpp"

namespace notesweep {

namespace {

struct Marker {
  std::string_view text;
  std::string_view type;
};

// Searched in this order on every line, which is also the order of one line's records.
constexpr std::array<Marker, 7> kMarkers = {{
    {"// TODO", "TODO"},
    {"// FIXME", "FIXME"},
    {"// XXX", "XXX"},
    {"// HACK", "HACK"},
    {"// BUG", "BUG"},
    {"/* TODO", "TODO"},
    {"/* FIXME", "FIXME"},
}};

// Appends the records of one line; every marker starts at or after `from`.
void scan_line(std::string_view line, std::size_t from, std::uint64_t number,
               const std::string& path_text, std::vector<TodoInfo>& out) {
  std::string_view rest = line.substr(from);
  for (const Marker& marker : kMarkers) {
    std::size_t at = rest.find(marker.text);
    if (at == std::string_view::npos) continue;
    std::string_view content = common::trim(rest.substr(at + marker.text.size()));
    out.push_back(TodoInfo{path_text, number, std::string(content), std::string(marker.type)});
  }
}

}  // namespace

void scan_text(std::string_view text, const std::string& path_text, std::vector<TodoInfo>& out) {
  // Every marker begins with "// " or "/* ", so only lines holding one are looked at.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* counted = begin;  // start of the line numbered `number`
  std::uint64_t number = 1;
  const char* pos = begin;
  while (pos < end) {
    const char* slash = static_cast<const char*>(std::memchr(pos, '/', end - pos));
    if (slash == nullptr || end - slash < 3) break;
    if ((slash[1] != '/' && slash[1] != '*') || slash[2] != ' ') {
      pos = slash + 1;
      continue;
    }
    number += std::count(counted, slash, '\n');
    const char* line_start = slash;
    while (line_start > counted && line_start[-1] != '\n') --line_start;
    const char* lf = static_cast<const char*>(std::memchr(slash, '\n', end - slash));
    const char* line_end = lf != nullptr ? lf : end;
    std::string_view line(line_start, line_end - line_start);
    if (lf != nullptr && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    scan_line(line, slash - line_start, number, path_text, out);
    if (lf == nullptr) break;
    pos = counted = lf + 1;
    ++number;
  }
}

}  // namespace notesweep
