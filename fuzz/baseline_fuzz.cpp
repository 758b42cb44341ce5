// Whatever the bytes, reading them as a baseline ends with markers or a reason, the same
// through a window of any size, never more leniently than JSON itself (but for invalid
// UTF-8 in strings, which is kept as it is), and every marker read has a fingerprint.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "baseline/baseline.hpp"
#include "common/text.hpp"
#include "reference.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using reference::require;
  const std::string text(reference::as_text(data, size));
  std::string reason;
  const auto baseline = notesweep::parse_baseline(text, reason);
  // Read through windows of any size, the same markers, or the same reason.
  for (std::size_t window : {std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
    std::string narrow_reason;
    const auto narrow = notesweep::parse_baseline(text, narrow_reason, window);
    require(narrow_reason == reason, "the reason does not depend on the window");
    require(narrow.has_value() == baseline.has_value(), "the window does not change the verdict");
    if (!narrow) continue;
    require(narrow->form == baseline->form && narrow->markers.size() == baseline->markers.size(),
            "the window does not change the markers");
    for (std::size_t i = 0; i < narrow->markers.size(); ++i) {
      const notesweep::BaselineMarker& a = narrow->markers[i];
      const notesweep::BaselineMarker& b = baseline->markers[i];
      require(a.type == b.type && a.location == b.location && a.line == b.line &&
                  a.text == b.text && a.reference == b.reference && a.priority == b.priority &&
                  a.fingerprint == b.fingerprint,
              "the window does not change a marker");
    }
  }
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
