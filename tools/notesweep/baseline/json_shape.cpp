#include <algorithm>
#include <optional>
#include <string>

#include "baseline/report_shapes.hpp"
#include "scan/record.hpp"

namespace notesweep {

bool json_record(JsonPullReader& r, const TodoClassifier& classifier,
                 std::vector<BaselineMarker>& out) {
  BaselineMarker marker;
  std::optional<Priority> shown;
  std::string scratch;
  bool file = false, line = false, type = false, content = false;
  const bool read = r.object([&](std::string_view key) {
    if (key == "file") return file = r.text(marker.location);
    if (key == "line") return line = r.count(marker.line);
    if (key == "type") return type = r.text(marker.type);
    if (key == "content") return content = r.text(marker.text);
    if (key == "reference") return r.text(marker.reference);
    if (key != "priority") return r.skip();
    // The priority the record shows, which its type and content gave it.
    std::string_view priority;
    if (!r.string(priority, scratch)) return false;
    auto row = std::ranges::find(kPriorityNames, priority, &PriorityNames::text);
    if (row != kPriorityNames.end()) shown = row->priority;
    return true;
  });
  if (!read) return false;
  if (!file || !line || !type || !content) return r.reject();
  if (shown) {
    marker.priority = *shown;
  } else {
    const TodoInfo todo{{}, 0, std::string(marker.text), std::string(marker.type)};
    marker.priority = classifier.classify(todo).priority;
  }
  out.push_back(marker);
  return true;
}

}  // namespace notesweep
