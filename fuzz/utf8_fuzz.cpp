// The strict validator and the lossy conversion agree with the reference decoder.
#include <cstdint>
#include <string>

#include "common/text.hpp"
#include "reference.hpp"

// Whatever the bytes, the checks down to the validity of the converted text run; only the last one
// depends on the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using reference::require;
  const std::string_view bytes = reference::as_text(data, size);

  const bool valid = common::is_valid_utf8(bytes);
  require(valid == reference::valid_utf8(bytes), "is_valid_utf8 agrees with the decoder");

  const std::string lossy = common::lossy_utf8(bytes);
  require(lossy == reference::lossy_utf8(bytes), "lossy_utf8 replaces each maximal subpart");
  // Agreeing with the reference does not show this if both conversions share a mistake, so the
  // result goes back through the validator.
  require(common::is_valid_utf8(lossy), "lossy_utf8 gives valid UTF-8");
  if (valid) require(lossy == bytes, "lossy_utf8 keeps valid text unchanged");
  return 0;
}
