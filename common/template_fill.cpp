/*
 * Builds the names for front-end templates and fills in markers and indentation, appending
 * straight to the caller's string.
 */
#include "common/template_fill.hpp"

#include <string>

#include "common/text.hpp"

namespace common {

FrontendNames frontend_names(std::string_view architecture, std::uint8_t instruction_size) {
  return {to_upper(architecture), to_lower(architecture),
          std::to_string(static_cast<unsigned>(instruction_size))};
}

void append_filled(std::string& out, std::string_view tmpl,
                   std::initializer_list<Placeholder> values) {
  while (!tmpl.empty()) {
    std::size_t at = std::string_view::npos;
    const Placeholder* hit = nullptr;
    for (const Placeholder& p : values) {
      std::size_t found = p.marker.empty() ? std::string_view::npos : tmpl.find(p.marker);
      // The strict comparison gives a tie to the placeholder listed first. An empty marker counts
      // as not found; otherwise it would match at 0 forever.
      if (found < at) {
        at = found;
        hit = &p;
      }
    }
    if (hit == nullptr) break;
    out.append(tmpl.substr(0, at));
    out.append(hit->value);
    tmpl.remove_prefix(at + hit->marker.size());
  }
  out.append(tmpl);
}

// With an indent of two spaces, "a\nb" becomes "a\n  b"; a final line feed is followed by the
// indent too.
void append_indented(std::string& out, std::string_view lines, std::string_view indent) {
  for (std::size_t lf; (lf = lines.find('\n')) != std::string_view::npos;) {
    out.append(lines.substr(0, lf + 1));
    out.append(indent);
    lines.remove_prefix(lf + 1);
  }
  out.append(lines);
}

}  // namespace common
