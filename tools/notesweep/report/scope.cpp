/*
 * Writes a run's scope into its JSON or SARIF report, as one set of fields whose keys differ only
 * in style, and tells whether a path lies within a recorded one.
 */
#include "report/scope.hpp"

#include "report/json_writer.hpp"

namespace notesweep {

namespace {

void list(JsonWriter& json, std::string_view name, const std::vector<std::string>& values) {
  json.begin_array(name);
  for (const std::string& value : values) json.value(value);
  json.end_array();
}

}  // namespace

void write_scope(JsonWriter& json, std::string_view name, const ReportScope& scope, bool sarif) {
  json.begin_object(name);
  json.field(sarif ? "workTree" : "work_tree", scope.work_tree ? "git" : "none");
  if (!scope.root_commit.empty())
    json.field(sarif ? "rootCommit" : "root_commit", scope.root_commit);
  if (!scope.commit.empty()) json.field("commit", scope.commit);
  if (!scope.repository.empty()) json.field("repository", scope.repository);
  list(json, "paths", scope.paths);
  list(json, "types", scope.types);
  list(json, "markers", scope.markers);
  json.end_object();
}

bool path_within(std::string_view path, std::string_view root) {
  if (root == kWholeTree || root.empty()) return true;
  // The root must be the whole path or be followed by a slash: "src" holds "src" and "src/a.rs"
  // but not "srcx/a.rs".
  return path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace notesweep
