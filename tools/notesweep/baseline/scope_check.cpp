/*
 * Relates what a baseline covers to what the run covers, in two directions that share wider_parts.
 * relate_scopes gives an error where the two cannot be compared, a warning where the baseline
 * covers less or records no scope, and otherwise an empty verdict. keep_in_scope goes the other
 * way and drops the baseline's markers that lie outside the run, by word, path and file type.
 * Paths are compared in the form tree_path_of gives.
 */
#include "baseline/scope_check.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "common/text_hex.hpp"
#include "scan/file_types.hpp"
#include "scan/type_selection.hpp"

namespace notesweep {

namespace {

constexpr std::size_t kShortId = 7;

// An id shorter than seven characters is kept whole, as substr stops at its end.
std::string short_id(std::string_view id) { return std::string(id.substr(0, kShortId)); }

std::string percent_decoded(std::string_view uri) {
  std::string out;
  out.reserve(uri.size());
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // Only a percent sign with two hex digits after it is decoded: a%20b becomes "a b", while 100%
    // and %zz stay as written. The length is tested first, so that no digit is read past the end.
    if (uri[i] == '%' && i + 2 < uri.size() && common::hex_value(uri[i + 1]) >= 0 &&
        common::hex_value(uri[i + 2]) >= 0) {
      // The first digit is the high half: %2F gives 2 << 4 | 15, which is 47, a slash.
      out.push_back(
          static_cast<char>(common::hex_value(uri[i + 1]) << 4 | common::hex_value(uri[i + 2])));
      i += 2;
    } else {
      out.push_back(uri[i]);
    }
  }
  return out;
}

// A plain run reads what the rust and markdown types claim.
std::vector<std::string> types_or_plain(const std::vector<std::string>& types) {
  if (!types.empty()) return types;
  // Relies on the order of kFileTypes: its first two rows must stay the types a plain run reads.
  return {std::string(kFileTypes[0].name), std::string(kFileTypes[1].name)};
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::ranges::find(list, value) != list.end();
}

// The values a list names: a few, then how many more.
constexpr std::size_t kShownValues = 3;

void append_values(std::string& parts, std::string_view what,
                   const std::vector<std::string>& values) {
  if (values.empty()) return;
  if (!parts.empty()) parts.append(", ");
  parts.append(what);
  if (values.size() > 1) parts.push_back('s');
  for (std::size_t i = 0; i < values.size() && i < kShownValues; ++i) {
    parts.append(i == 0 ? " " : ", ").append(values[i]);
  }
  // Five types a to e give "types a, b, c and 2 more".
  if (values.size() > kShownValues) {
    parts.append(" and ").append(std::to_string(values.size() - kShownValues)).append(" more");
  }
}

// What of the run lies outside the baseline, as "PATH x, types y, z, marker w"; empty where
// nothing does.
std::string wider_parts(const ReportScope& baseline, const ReportScope& run) {
  std::vector<std::string> paths, types, words;
  for (const std::string& path : run.paths) {
    // A path within any one root of the baseline is already covered.
    if (std::ranges::none_of(baseline.paths,
                             [&](const std::string& root) { return path_within(path, root); })) {
      paths.push_back(path);
    }
  }
  // Both sides are filled in before comparing, so an empty list equals one that names the two
  // plain types.
  const std::vector<std::string> had = types_or_plain(baseline.types);
  for (const std::string& type : types_or_plain(run.types)) {
    if (!contains(had, type)) types.push_back(type);
  }
  for (const std::string& word : run.markers) {
    if (!contains(baseline.markers, word)) words.push_back(word);
  }
  std::string parts;
  append_values(parts, "PATH", paths);
  append_values(parts, "type", types);
  append_values(parts, "marker", words);
  return parts;
}

}  // namespace

std::string tree_path_of(const BaselineMarker& marker, BaselineForm form) {
  // SARIF's location is a URI, so its escapes are undone before it can equal a path of the run. A
  // JSON record that had no path gives an empty string, at which pair_renamed gives up.
  if (form == BaselineForm::Sarif) return percent_decoded(marker.location);
  return std::string(marker.path);
}

ScopeVerdict relate_scopes(const std::optional<ReportScope>& baseline, const ReportScope& run) {
  ScopeVerdict verdict;
  if (!baseline) {
    verdict.warning = "records no scope (a report of an earlier version); taken as this run's";
    return verdict;
  }
  // The errors come first and return at once, so the warning about coverage is given only for
  // scopes that can be compared.
  if (baseline->work_tree != run.work_tree) {
    verdict.error = baseline->work_tree ? "made in a git work tree, this run in none"
                                        : "made outside a git work tree, this run in one";
    return verdict;
  }
  // Compared only where both sides know their root commit; an empty one rules nothing out.
  if (!baseline->root_commit.empty() && !run.root_commit.empty() &&
      baseline->root_commit != run.root_commit) {
    verdict.error = "made in another repository (root commit " + short_id(baseline->root_commit) +
                    ", here " + short_id(run.root_commit) + ")";
    return verdict;
  }
  if (std::string parts = wider_parts(*baseline, run); !parts.empty()) {
    verdict.warning = "covers less than this run (" + parts + "); its markers there are new";
  }
  return verdict;
}

// Erases in place, which shifts the markers after each one dropped, so matches that hold marker
// indices must be made after this call.
void keep_in_scope(Baseline& baseline, const ReportScope& run) {
  // A baseline no wider than the run has no marker outside it.
  if (!baseline.scope || wider_parts(run, *baseline.scope).empty()) return;
  const std::vector<std::string> types = types_or_plain(run.types);
  std::vector<std::uint8_t> rows;
  for (const std::string& type : types) {
    // A name that file_type_named does not know adds no row.
    if (auto row = file_type_named(type)) rows.push_back(*row);
  }
  const TypeSelection selection(rows);
  const auto in_scope = [&](const BaselineMarker& marker) {
    // The words of kMarkerTypes count in every run, others only where this run names them.
    const bool word =
        std::ranges::find(kMarkerTypes, marker.type) != std::ranges::end(kMarkerTypes) ||
        contains(run.markers, marker.type);
    if (!word) return false;
    // Outside a work tree the paths are the walk's own: only types and words tell.
    if (!run.work_tree) return true;
    const std::string path = tree_path_of(marker, baseline.form);
    // A file named as a PATH is read whatever its name.
    if (contains(run.paths, path)) return true;
    if (std::ranges::none_of(run.paths,
                             [&](const std::string& root) { return path_within(path, root); })) {
      return false;
    }
    const std::size_t slash = path.rfind('/');
    // The type is told from the last part of the path alone: src/a.rs gives a.rs. The view points
    // into `path`, which must outlive it.
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(path)
                                      : std::string_view(path).substr(slash + 1);
    return selection.row_of(name).has_value();
  };
  std::erase_if(baseline.markers, [&](const BaselineMarker& marker) { return !in_scope(marker); });
}

}  // namespace notesweep
