#pragma once

// An earlier report of this tool, JSON or SARIF, read as the markers a later run compares
// its own with.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fingerprint.hpp"
#include "judgement.hpp"

namespace notesweep {

enum class BaselineForm : std::uint8_t { Json, Sarif };

// A marker of the earlier report, in its order; its texts are views into the Baseline.
struct BaselineMarker {
  std::string_view type;
  // SARIF: the result's URI, relative to its SRCROOT and percent-encoded; JSON: the
  // record's file, as the walk built it.
  std::string_view location;
  std::uint64_t line = 0;
  // SARIF: the result's message; JSON: the record's content.
  std::string_view text;
  std::string_view reference;
  Priority priority = Priority::Low;
  // SARIF's own; a JSON record has none, and gets it in the context of the run reading it.
  std::optional<Fingerprint> fingerprint;
};

struct Baseline {
  BaselineForm form = BaselineForm::Json;
  std::vector<BaselineMarker> markers;
  // What the markers' texts are views into: the report, and those of its strings that had
  // escapes, unescaped. Shared, so that a copy keeps them too.
  std::shared_ptr<const std::string> report;
  std::shared_ptr<const std::deque<std::string>> unescaped;
};

// The report in `text`, told apart by its content; nullopt, with why in `reason`, where it
// is not JSON or not a report of this tool. A SARIF log's results that were absent from
// the run that wrote it (a baseline's resolved markers) are not its markers.
std::optional<Baseline> parse_baseline(std::string text, std::string& reason);

}  // namespace notesweep
