#pragma once

// The report's three statistics tables, counted the same way for every form of the report.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "scan/judgement.hpp"

namespace notesweep {

// One row of a statistics table. The key is one of the constant names, or a record's type.
struct KeyCount {
  std::string_view key;
  std::int32_t count;
};

// Counts per marker type: the five types the scan finds in their fixed order, then any other
// type in the order first met, so that two runs on the same tree give the same report.
class TypeTally {
 public:
  void add(std::string_view type, std::int32_t count = 1) {
    auto known = std::ranges::find(kMarkerTypes, type);
    if (known != std::ranges::end(kMarkerTypes)) {
      counts_[static_cast<std::size_t>(known - std::ranges::begin(kMarkerTypes))] += count;
      return;
    }
    auto other = std::ranges::find(others_, type, &KeyCount::key);
    if (other == others_.end()) {
      others_.push_back({type, count});
    } else {
      other->count += count;
    }
  }
  // A record of the five types', by its row.
  void add_known(std::size_t row, std::int32_t count = 1) { counts_[row] += count; }
  // Adds the counts of a tally of the records after this one's.
  void add(const TypeTally& later) {
    for (const KeyCount& row : later.rows()) add(row.key, row.count);
  }
  // The rows that have records, in order; the keys refer to the counted types.
  std::vector<KeyCount> rows() const {
    std::vector<KeyCount> out;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
      if (counts_[i] != 0) out.push_back({kMarkerTypes[i], counts_[i]});
    }
    out.insert(out.end(), others_.begin(), others_.end());
    return out;
  }

 private:
  std::array<std::int32_t, std::size(kMarkerTypes)> counts_{};
  std::vector<KeyCount> others_;
};

// Counts indexed by a priority or a category.
template <typename Key, std::size_t N>
struct EnumTally {
  std::array<std::int32_t, N> counts{};

  void add(Key key) { ++counts[index_of(key)]; }
  void add(const EnumTally& other) {
    for (std::size_t i = 0; i < N; ++i) counts[i] += other.counts[i];
  }
  std::int32_t operator[](Key key) const { return counts[index_of(key)]; }
  // The rows that have records, in the enum's order, named by their constant texts.
  std::vector<KeyCount> rows() const {
    std::vector<KeyCount> out;
    for (std::size_t i = 0; i < N; ++i) {
      if (counts[i] != 0) out.push_back({text_of(static_cast<Key>(i)), counts[i]});
    }
    return out;
  }
};

using PriorityTally = EnumTally<Priority, kPriorityCount>;
using CategoryTally = EnumTally<Category, kCategoryCount>;

}  // namespace notesweep
