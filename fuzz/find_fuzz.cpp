// The substring search agrees with the standard one, wherever it starts looking.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "common/text.hpp"
#include "reference.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // First byte: the fragment's length; second: where the search starts; the rest: the
  // fragment followed by the text.
  if (size < 2) return 0;
  const std::string_view rest = reference::as_text(data + 2, size - 2);
  const std::size_t length = std::min<std::size_t>(data[0], rest.size());
  const std::string_view fragment = rest.substr(0, length);
  const std::string_view text = rest.substr(length);
  for (std::size_t from : {std::size_t{0}, std::size_t{data[1]}, text.size()}) {
    reference::require(common::find(text, fragment, from) == text.find(fragment, from),
                       "find agrees with std::string_view::find");
  }
  reference::require(common::contains(text, fragment) == (text.find(fragment) != text.npos),
                     "contains agrees with the standard search");
  return 0;
}
