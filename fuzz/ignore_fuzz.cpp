// The glob matcher decides as the reference of git's wildmatch rules, in each of git's four
// ways of calling it.
#include <cstdint>
#include <string>
#include <string_view>

#include "ignore/wildmatch.hpp"
#include "reference.hpp"
#include "wildmatch_reference.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using reference::require;
  if (size < 1) return 0;
  const unsigned way = data[0] & 3;
  const std::string_view rest = reference::as_text(data + 1, size - 1);
  // A pattern, a NUL, a text: short, and with few stars, for the reference tries each way.
  const std::size_t cut = rest.find('\0');
  if (cut == std::string_view::npos) return 0;
  const std::string_view pattern = rest.substr(0, cut);
  const std::string_view text = rest.substr(cut + 1);
  if (pattern.size() > 32 || text.size() > 32) return 0;
  int stars = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*' && (i == 0 || pattern[i - 1] != '*')) ++stars;
  }
  if (stars > 4) return 0;

  const reference::WildFlags flags{(way & 1) != 0, (way & 2) != 0};
  const unsigned matcher_flags = (flags.pathname ? notesweep::kMatchPathname : 0) |
                                 (flags.fold ? notesweep::kMatchFoldCase : 0);
  require(notesweep::glob_matches(pattern, text, matcher_flags) ==
              reference::wildmatch(pattern, text, flags),
          "the matcher decides as git's rules");

  return 0;
}
