#include "common/text_case.hpp"

#include <algorithm>
#include <array>
#include <span>

namespace common {

namespace {

// A character whose mapping holds ASCII, and that mapping in UTF-8.
struct Mapping {
  std::string_view from;
  std::string_view to;
};

// Of every code point, the only ones besides the ASCII letters.
constexpr Mapping kToLower[] = {
    {"\u0130", "i\u0307"},  // LATIN CAPITAL LETTER I WITH DOT ABOVE
    {"\u212A", "k"},        // KELVIN SIGN
};
constexpr Mapping kToUpper[] = {
    {"\u00DF", "SS"},      {"\u0131", "I"},       {"\u0149", "\u02BCN"}, {"\u017F", "S"},
    {"\u01F0", "J\u030C"}, {"\u1E96", "H\u0331"}, {"\u1E97", "T\u0308"}, {"\u1E98", "W\u030A"},
    {"\u1E99", "Y\u030A"}, {"\u1E9A", "A\u02BE"}, {"\uFB00", "FF"},      {"\uFB01", "FI"},
    {"\uFB02", "FL"},      {"\uFB03", "FFI"},     {"\uFB04", "FFL"},     {"\uFB05", "ST"},
    {"\uFB06", "ST"},
};

// A table, and the first bytes of its characters: any other byte is copied as it is.
struct CaseTable {
  std::span<const Mapping> rows;
  std::array<bool, 256> first{};

  constexpr explicit CaseTable(std::span<const Mapping> mappings) : rows(mappings) {
    for (const Mapping& mapping : rows) first[static_cast<unsigned char>(mapping.from[0])] = true;
  }
};

constexpr CaseTable kLower(kToLower);
constexpr CaseTable kUpper(kToUpper);

std::string map_case(std::string_view text, char from, const CaseTable& table) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      const bool letter = c >= from && c <= static_cast<char>(from + 25);
      out.push_back(letter ? static_cast<char>(c ^ 0x20) : c);
      ++i;
      continue;
    }
    if (table.first[byte]) {
      const std::string_view rest = text.substr(i);
      const auto found = std::ranges::find_if(
          table.rows, [&](const Mapping& mapping) { return rest.starts_with(mapping.from); });
      if (found != table.rows.end()) {
        out.append(found->to);
        i += found->from.size();
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace

std::string to_lower(std::string_view utf8) { return map_case(utf8, 'A', kLower); }

std::string to_upper(std::string_view utf8) { return map_case(utf8, 'a', kUpper); }

}  // namespace common
