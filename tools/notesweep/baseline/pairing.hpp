#pragma once

// The pairing of a baseline's markers with a run's items, shared by the matches by
// fingerprint and by rename.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "baseline/compare.hpp"

namespace notesweep {

inline constexpr std::size_t kNone = SIZE_MAX;
// An item of a file that is the same in the baseline: matched by no marker of it.
inline constexpr std::size_t kSame = SIZE_MAX - 1;
// Above this many pairs a group of equal markers is paired in order alone.
inline constexpr std::size_t kMaxAlignment = std::size_t{1} << 22;

// Pairs old lines with new ones in their order: as many pairs as can be, the nearest lines
// winning among those. `pair` is called with the index of each pair's old and new line.
template <class Pair>
void align(const std::vector<std::uint64_t>& old_lines, const std::vector<std::uint64_t>& new_lines,
           Pair&& pair) {
  const std::size_t k = old_lines.size(), n = new_lines.size();
  if (k == 0 || n == 0) return;
  // One of each, the most common group: their pair, with no table to make.
  if (k == 1 && n == 1) {
    pair(0, 0);
    return;
  }
  if (k * n > kMaxAlignment) {
    for (std::size_t i = 0; i < std::min(k, n); ++i) pair(i, i);
    return;
  }
  // best[i][j]: of the first i old and j new lines, the most pairs, then the least distance.
  struct Score {
    std::size_t pairs = 0;
    std::uint64_t distance = 0;
    bool operator<(const Score& other) const {
      return pairs != other.pairs ? pairs < other.pairs : distance > other.distance;
    }
  };
  std::vector<Score> best((k + 1) * (n + 1));
  const auto at = [&](std::size_t i, std::size_t j) -> Score& { return best[i * (n + 1) + j]; };
  for (std::size_t i = 1; i <= k; ++i) {
    for (std::size_t j = 1; j <= n; ++j) {
      const std::uint64_t a = old_lines[i - 1], b = new_lines[j - 1];
      Score matched = at(i - 1, j - 1);
      ++matched.pairs;
      matched.distance += a > b ? a - b : b - a;
      at(i, j) = std::max({at(i - 1, j), at(i, j - 1), matched});
    }
  }
  for (std::size_t i = k, j = n; i > 0 && j > 0;) {
    if (!(at(i, j) < at(i - 1, j)) && !(at(i - 1, j) < at(i, j))) {
      --i;
    } else if (!(at(i, j) < at(i, j - 1)) && !(at(i, j - 1) < at(i, j))) {
      --j;
    } else {
      pair(i - 1, j - 1);
      --i;
      --j;
    }
  }
}

// One side of the pairing: a marker of the baseline or an item of the run, by its key.
struct Entry {
  std::uint64_t key;
  bool item;
  std::size_t index;
  std::uint64_t line;
  friend bool operator<(const Entry& a, const Entry& b) {
    return a.key != b.key ? a.key < b.key : a.item != b.item ? b.item : a.index < b.index;
  }
};

// Pairs the entries of equal keys, sorted; `matched` of each side gets the other's index.
inline void pair_sorted(const std::vector<Entry>& entries, std::vector<std::size_t>& marker_match,
                        std::vector<std::size_t>& item_match) {
  std::vector<std::uint64_t> old_lines, new_lines;
  std::vector<std::size_t> old_at, new_at;
  for (std::size_t begin = 0; begin < entries.size();) {
    std::size_t end = begin;
    old_lines.clear(), new_lines.clear(), old_at.clear(), new_at.clear();
    for (; end < entries.size() && entries[end].key == entries[begin].key; ++end) {
      (entries[end].item ? new_lines : old_lines).push_back(entries[end].line);
      (entries[end].item ? new_at : old_at).push_back(entries[end].index);
    }
    align(old_lines, new_lines, [&](std::size_t o, std::size_t n) {
      marker_match[old_at[o]] = new_at[n];
      item_match[new_at[n]] = old_at[o];
    });
    begin = end;
  }
}

// The same of entries in any order.
inline void pair_entries(std::vector<Entry>& entries, std::vector<std::size_t>& marker_match,
                         std::vector<std::size_t>& item_match) {
  std::sort(entries.begin(), entries.end());
  pair_sorted(entries, marker_match, item_match);
}

// Pairs the markers of files of the baseline that are gone with the items of the files they
// became: git's pairs, then, where `renames.gone` says a file is gone, the file new to the
// baseline that holds most of its markers' types and texts.
void pair_renamed(const ReportModel& model, const Baseline& baseline, const RenderContext& context,
                  const Renames& renames, std::vector<std::size_t>& marker_match,
                  std::vector<std::size_t>& item_match);

}  // namespace notesweep
