/*
 * Pairs markers still unmatched with unmatched items whose file now has another path. Both sides
 * are grouped by file; files are then paired, first by the given renames and next by shared
 * content, and within each pair of files the entries are matched by key through pair_entries. The
 * two match arrays are both input and output: kNone marks what is still free, and whatever else
 * they hold is left out of the grouping.
 */
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "baseline/pairing.hpp"
#include "baseline/scope_check.hpp"
#include "report/fingerprint.hpp"
#include "report/report_text.hpp"

namespace notesweep {

namespace {

// The unmatched of one file: indices, and the key of each (its type and text).
struct FileSide {
  // Runs parallel to `keys`: at[k] is the index of the marker or item whose key is keys[k].
  std::vector<std::size_t> at;
  std::vector<std::uint64_t> keys;
};

std::uint64_t text_key(std::string_view type, std::string_view text) {
  return hash_part(hash_part(kHashBasis, type), text);
}

// Counts the keys in common, repeats included, as each hit uses up one copy on the left. Keys x,
// x, y against x, y, y give 2: the second y finds none left.
std::size_t shared_keys(const FileSide& a, const FileSide& b) {
  std::multiset<std::uint64_t> left(a.keys.begin(), a.keys.end());
  std::size_t shared = 0;
  for (std::uint64_t key : b.keys) {
    if (auto it = left.find(key); it != left.end()) {
      left.erase(it);
      ++shared;
    }
  }
  return shared;
}

}  // namespace

void pair_renamed(const ReportModel& model, const Baseline& baseline, const RenderContext& context,
                  const Renames& renames, std::vector<std::size_t>& marker_match,
                  std::vector<std::size_t>& item_match) {
  if (renames.pairs.empty() && !renames.gone) return;
  // Nothing left on either side: nothing to pair.
  if (std::ranges::find(marker_match, kNone) == marker_match.end() ||
      std::ranges::find(item_match, kNone) == item_match.end()) {
    return;
  }
  const bool sarif = baseline.form == BaselineForm::Sarif;
  std::map<std::string, FileSide> old_files, new_files;
  std::set<std::string> known;  // every file of the baseline
  for (std::size_t m = 0; m < baseline.markers.size(); ++m) {
    const BaselineMarker& marker = baseline.markers[m];
    std::string path = tree_path_of(marker, baseline.form);
    if (path.empty()) return;  // a report without paths from the top
    // Added before the check for a match, so that a file whose markers are all matched still
    // counts as one of the baseline and is not taken for a new file below.
    known.insert(path);
    if (marker_match[m] != kNone) continue;
    FileSide& side = old_files[path];
    side.at.push_back(m);
    side.keys.push_back(text_key(marker.type, marker.text));
  }
  for (std::size_t i = 0; i < model.items.size(); ++i) {
    if (item_match[i] != kNone) continue;
    const TodoInfo& todo = *model.items[i].todo;
    FileSide& side = new_files[std::string(report_path(todo, context))];
    side.at.push_back(i);
    // SARIF keeps a marker's alert text, JSON its content.
    side.keys.push_back(text_key(todo.todo_type, sarif ? alert_message(todo) : todo.content));
  }
  std::vector<std::pair<const FileSide*, const FileSide*>> pairs;
  std::set<std::string> claimed, paired;
  for (const auto& [from, to] : renames.pairs) {
    auto old_file = old_files.find(from);
    auto new_file = new_files.find(to);
    if (old_file == old_files.end() || new_file == new_files.end()) continue;
    // The first rename to name a target keeps it; later ones to the same target are passed over.
    if (!claimed.insert(to).second) continue;
    pairs.emplace_back(&old_file->second, &new_file->second);
    paired.insert(from);
  }
  // Files come in path order and each claims its best candidate at once, so an earlier path has
  // first choice.
  for (const auto& [path, side] : old_files) {
    if (paired.contains(path) || !renames.gone || !renames.gone(path)) continue;
    const std::pair<const std::string, FileSide>* best = nullptr;
    std::size_t most = 0;
    for (const auto& file : new_files) {
      const auto& [candidate, items] = file;
      if (known.contains(candidate) || claimed.contains(candidate)) continue;
      // Strictly more, starting from zero: a file with no key in common is not taken, and among
      // equals the first in path order stays.
      if (const std::size_t shared = shared_keys(side, items); shared > most) {
        most = shared;
        best = &file;
      }
    }
    if (best == nullptr) continue;
    claimed.insert(best->first);
    // The pointers stay valid because neither map is changed once the pairing of files has begun.
    pairs.emplace_back(&side, &best->second);
  }
  std::vector<Entry> entries;
  for (const auto& [old_side, new_side] : pairs) {
    // Cleared for each pair of files, so that equal keys from different pairs are not matched with
    // each other.
    entries.clear();
    for (std::size_t k = 0; k < old_side->keys.size(); ++k) {
      const std::size_t m = old_side->at[k];
      entries.push_back({old_side->keys[k], false, m, baseline.markers[m].line});
    }
    for (std::size_t k = 0; k < new_side->keys.size(); ++k) {
      const std::size_t i = new_side->at[k];
      entries.push_back({new_side->keys[k], true, i, model.items[i].todo->line_number});
    }
    pair_entries(entries, marker_match, item_match);
  }
}

}  // namespace notesweep
