#pragma once

// The report's three statistics tables, counted the same way for every form of the report.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace notesweep {

// The fixed row orders of the tables: marker types, priorities from the highest down,
// categories.
inline constexpr std::string_view kMarkerTypes[] = {"TODO", "FIXME", "XXX", "HACK", "BUG"};
inline constexpr std::string_view kPriorities[] = {"高", "中", "低"};
inline constexpr std::string_view kCategories[] = {"测试", "性能", "安全", "重构", "功能",
                                                   "Bug",  "文档", "API",  "通用"};

struct KeyCount {
  std::string key;
  std::int32_t count;
};

// Counts per key; the seed keys come first, in their given order, so that two runs on the
// same tree give the same report. A key outside the seed gets a row after them.
class Tally {
 public:
  explicit Tally(std::span<const std::string_view> seed) {
    for (std::string_view key : seed) rows_.push_back({std::string(key), 0});
  }
  // The row of `key`, counted once more.
  std::size_t add(std::string_view key) {
    const std::size_t row = find(key);
    if (row == rows_.size()) {
      rows_.push_back({std::string(key), 1});
    } else {
      ++rows_[row].count;
    }
    return row;
  }
  // The row of `key`, or the number of rows where it has none.
  std::size_t find(std::string_view key) const {
    return static_cast<std::size_t>(std::ranges::find(rows_, key, &KeyCount::key) - rows_.begin());
  }
  std::string_view key(std::size_t row) const { return rows_[row].key; }
  // Every row, those without records included.
  std::span<const KeyCount> rows() const { return rows_; }
  // The rows that have records, in order.
  std::vector<KeyCount> take() && {
    std::erase_if(rows_, [](const KeyCount& row) { return row.count == 0; });
    return std::move(rows_);
  }

 private:
  std::vector<KeyCount> rows_;
};

}  // namespace notesweep
