/*
 * Turns the objects of a JSON report into the baseline's own values, by callbacks handed to the
 * pull reader. The reader passes each key, and the callback must consume exactly that key's value,
 * by a read or by skip, since a comma or closing brace is expected next. False from a callback
 * ends the whole read.
 */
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
    // The flag takes the read's result, so it tells both that the key was there and that its value
    // was read.
    if (key == "file") return file = r.text(marker.location);
    if (key == "path") return r.text(marker.path);
    if (key == "line") return line = r.count(marker.line);
    if (key == "type") return type = r.text(marker.type);
    if (key == "content") return content = r.text(marker.text);
    if (key == "reference") return r.text(marker.reference);
    if (key != "priority") return r.skip();
    // The priority the record shows, which its type and content gave it.
    std::string_view priority;
    if (!r.string(priority, scratch)) return false;
    auto row = std::ranges::find(kPriorityNames, priority, &PriorityNames::text);
    // A name the table lacks leaves `shown` as it was, so an unknown priority alone falls back to
    // the classifier.
    if (row != kPriorityNames.end()) shown = row->priority;
    return true;
  });
  if (!read) return false;
  if (!file || !line || !type || !content) return r.reject();
  // Members may come in any order, so classifying waits until type and content are both read.
  if (shown) {
    marker.priority = *shown;
  } else {
    const TodoInfo todo{.content = marker.text, .todo_type = marker.type};
    marker.priority = classifier.classify(todo).priority;
  }
  out.push_back(marker);
  return true;
}

bool read_scope(JsonPullReader& r, std::optional<ReportScope>& scope, bool sarif) {
  // Filled apart and moved over at the end, so a failed read leaves `scope` as it was.
  ReportScope read;
  std::string scratch;
  std::string_view value;
  const auto list = [&](std::vector<std::string>& out) {
    return r.array([&] {
      if (!r.string(value, scratch)) return false;
      out.emplace_back(value);
      return true;
    });
  };
  const auto text = [&](std::string& out) {
    if (!r.string(value, scratch)) return false;
    out.assign(value);
    return true;
  };
  const bool ok = r.object([&](std::string_view key) {
    if (key == (sarif ? "workTree" : "work_tree")) {
      if (!r.string(value, scratch)) return false;
      // Any string other than git counts as no work tree.
      read.work_tree = value == "git";
      return true;
    }
    if (key == (sarif ? "rootCommit" : "root_commit")) return text(read.root_commit);
    if (key == "commit") return text(read.commit);
    if (key == "repository") return text(read.repository);
    if (key == "paths") return list(read.paths);
    if (key == "types") return list(read.types);
    if (key == "markers") return list(read.markers);
    return r.skip();
  });
  if (ok) scope = std::move(read);
  return ok;
}

}  // namespace notesweep
