#pragma once

// What a run covers, as its JSON and SARIF reports record it, so that a later run can tell
// whether the report fits it as a baseline.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace notesweep {

class JsonWriter;

struct ReportScope {
  // Inside a git work tree: PATHs are from its top and the markers' paths too.
  bool work_tree = false;
  // The first commit of HEAD's first-parent line: the work tree's identity. Empty where it
  // cannot be had (no commit yet, or a shallow clone that ends before it).
  std::string root_commit;
  std::string commit;      // HEAD's commit; empty for none
  std::string repository;  // the origin's URL, without credentials; empty for none
  // The PATHs: from the work tree's top ("." for the whole tree), else as absolute paths.
  std::vector<std::string> paths;
  // The --type names in table order; empty for a plain run's *.rs and *.md files.
  std::vector<std::string> types;
  // The --marker words beyond the five.
  std::vector<std::string> markers;
};

inline constexpr std::string_view kWholeTree = ".";

// The scope as a JSON object under `name`, its keys in JSON's style (snake_case) or in
// SARIF's (camelCase).
void write_scope(JsonWriter& json, std::string_view name, const ReportScope& scope, bool sarif);

// Whether `path` (from the top) lies in the scope's PATH `root`.
bool path_within(std::string_view path, std::string_view root);

}  // namespace notesweep
