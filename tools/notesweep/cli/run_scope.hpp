#pragma once

// What a run covers: the work tree its paths are from, its PATHs, types and marker words.

#include <optional>
#include <string>

#include "report/scope.hpp"
#include "walk/operands.hpp"

namespace notesweep {

// The top of the work tree the run's paths are from (absolute, ending in "/"): the one that
// holds its first PATH, else the working directory's; nothing outside one.
std::optional<std::string> run_work_tree(const ScanOptions& scan);

// The scope of a run of `scan` from the working directory `cwd` in the work tree `top`
// (empty outside one). With `identity`, the work tree's commits and origin are looked up.
ReportScope run_scope(const ScanOptions& scan, const std::string& top, const std::string& cwd,
                      bool identity);

// Adds the work tree's identity: its root commit, HEAD's commit, the origin's URL.
void add_identity(ReportScope& scope, const std::string& top);

// The directory that holds `path`: "." for a bare name, "/" for one at the root.
std::string parent_directory(std::string_view path);

// `url` without the user name and password a URL may carry before its host.
std::string without_credentials(std::string_view url);

}  // namespace notesweep
