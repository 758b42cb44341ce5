/*
 * Reads one run of a SARIF log into markers through nested callbacks, one for each level of
 * objects that the wanted values lie under, skipping the other members. Each result is built on
 * its own and appended once its object is complete, while the tool's name is only remembered and
 * judged after the whole run is read. The output may therefore already hold markers when the read
 * fails.
 */
#include <algorithm>
#include <string>
#include <utility>

#include "baseline/report_shapes.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kToolName = "notesweep";
constexpr std::string_view kAbsent = "absent";

// One result of a SARIF run; those absent from that run are passed over.
bool sarif_result(JsonPullReader& r, std::vector<BaselineMarker>& out) {
  BaselineMarker marker;
  std::string scratch;
  std::string_view value;
  // SARIF's default level, where a result names none, is warning.
  marker.priority = Priority::Medium;
  bool rule = false, absent = false;
  auto first_location = [&] {
    bool first = true;
    return r.array([&] {
      // exchange gives true once: the first location is read and the later ones skipped, so they
      // cannot overwrite its path and line.
      if (!std::exchange(first, false)) return r.skip();
      return r.object([&](std::string_view key) {
        if (key != "physicalLocation") return r.skip();
        return r.object([&](std::string_view where) {
          if (where == "artifactLocation") {
            return r.object([&](std::string_view k) {
              return k == "uri" ? r.text(marker.location) : r.skip();
            });
          }
          if (where == "region") {
            return r.object([&](std::string_view k) {
              return k == "startLine" ? r.count(marker.line) : r.skip();
            });
          }
          return r.skip();
        });
      });
    });
  };
  const bool read = r.object([&](std::string_view key) {
    if (key == "ruleId") return rule = r.text(marker.type);
    if (key == "level") {
      if (!r.string(value, scratch)) return false;
      auto row = std::ranges::find(kPriorityNames, value, &PriorityNames::level);
      // A level that is named but not in the table counts as low, unlike a missing one, which
      // keeps the default set above.
      marker.priority = row != kPriorityNames.end() ? row->priority : Priority::Low;
      return true;
    }
    if (key == "baselineState") {
      if (!r.string(value, scratch)) return false;
      // Compared at once, since the view does not outlast the next read.
      absent = value == kAbsent;
      return true;
    }
    if (key == "message") {
      return r.object(
          [&](std::string_view k) { return k == "text" ? r.text(marker.text) : r.skip(); });
    }
    if (key == "locations") return first_location();
    if (key == "partialFingerprints") {
      return r.object([&](std::string_view k) {
        if (k != kFingerprintKey) return r.skip();
        if (!r.string(value, scratch)) return false;
        marker.fingerprint = parse_fingerprint(value);
        return true;
      });
    }
    if (key == "properties") {
      return r.object([&](std::string_view k) {
        return k == "reference" ? r.text(marker.reference) : r.skip();
      });
    }
    return r.skip();
  });
  if (!read) return false;
  // Tested before `absent` is, so a result without a rule or a fingerprint fails the run even
  // where it would have been passed over.
  if (!rule || !marker.fingerprint) return r.reject();
  if (!absent) out.push_back(marker);
  return true;
}

}  // namespace

bool sarif_run(JsonPullReader& r, std::vector<BaselineMarker>& out,
               std::optional<ReportScope>& scope) {
  std::string scratch;
  // Three states: empty where no driver name was read, false for another tool's name, true for
  // this tool's.
  std::optional<bool> ours;
  const bool read = r.object([&](std::string_view key) {
    // Results may come before the tool in the text, so they are read without knowing yet whose
    // they are.
    if (key == "results") return r.array([&] { return sarif_result(r, out); });
    if (key == "properties") {
      return r.object(
          [&](std::string_view k) { return k == "scope" ? read_scope(r, scope, true) : r.skip(); });
    }
    if (key != "tool") return r.skip();
    return r.object([&](std::string_view k) {
      if (k != "driver") return r.skip();
      return r.object([&](std::string_view d) {
        if (d != "name") return r.skip();
        std::string_view name;
        if (!r.string(name, scratch)) return false;
        ours = name == kToolName;
        return true;
      });
    });
  });
  if (!read) return false;
  // No driver name is a wrong shape, another name another tool's report; where the text ends right
  // here, reject gives a syntax error for either.
  if (!ours) return r.reject();
  return *ours ? true : r.reject(JsonPullReader::Failure::OtherTool);
}

}  // namespace notesweep
