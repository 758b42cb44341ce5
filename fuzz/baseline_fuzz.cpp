// Whatever the bytes, reading them as a baseline ends with markers or a reason, never more
// leniently than JSON itself (but for invalid UTF-8 in strings, which is kept as it is),
// and every marker read has a fingerprint.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "baseline.hpp"
#include "common/text.hpp"
#include "reference.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using reference::require;
  const std::string text(reference::as_text(data, size));
  std::string reason;
  const auto baseline = notesweep::parse_baseline(text, reason);
  if (!baseline) {
    require(!reason.empty(), "a refused baseline says why");
    return 0;
  }
  require(reason.empty(), "an accepted baseline gives no reason");
  if (common::is_valid_utf8(text)) {
    require(nlohmann::json::accept(text), "an accepted baseline is JSON");
  }
  for (const notesweep::BaselineMarker& marker : baseline->markers) {
    require(baseline->form == notesweep::BaselineForm::Json || marker.fingerprint.has_value(),
            "a SARIF result read has its fingerprint");
  }
  return 0;
}
