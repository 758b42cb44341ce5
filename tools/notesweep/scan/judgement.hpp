#pragma once

// What the classifier says of a marker, and every name those judgements go by.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace notesweep {

// From the highest down: the report's sections and its statistics rows keep this order.
enum class Priority : std::uint8_t { High, Medium, Low };

enum class Category : std::uint8_t {
  Testing,
  Performance,
  Security,
  Refactoring,
  Feature,
  Bug,
  Documentation,
  Api,
  General,
};

inline constexpr std::size_t kPriorityCount = 3;
inline constexpr std::size_t kCategoryCount = 9;

struct PriorityNames {
  Priority priority;
  std::string_view text;        // in the report
  std::string_view option;      // the --fail-on value
  std::string_view level;       // the SARIF result level
  std::string_view annotation;  // the GitHub workflow command
};

// Row i names the priority of value i.
inline constexpr std::array<PriorityNames, kPriorityCount> kPriorityNames = {{
    {Priority::High, "高", "high", "error", "error"},
    {Priority::Medium, "中", "medium", "warning", "warning"},
    {Priority::Low, "低", "low", "note", "notice"},
}};

struct CategoryNames {
  Category category;
  std::string_view text;
};

// Row i names the category of value i; the rows are the statistics table's order.
inline constexpr std::array<CategoryNames, kCategoryCount> kCategoryNames = {{
    {Category::Testing, "测试"},
    {Category::Performance, "性能"},
    {Category::Security, "安全"},
    {Category::Refactoring, "重构"},
    {Category::Feature, "功能"},
    {Category::Bug, "Bug"},
    {Category::Documentation, "文档"},
    {Category::Api, "API"},
    {Category::General, "通用"},
}};

static_assert([] {
  for (std::size_t i = 0; i < kPriorityNames.size(); ++i) {
    if (static_cast<std::size_t>(kPriorityNames[i].priority) != i) return false;
  }
  for (std::size_t i = 0; i < kCategoryNames.size(); ++i) {
    if (static_cast<std::size_t>(kCategoryNames[i].category) != i) return false;
  }
  return true;
}());

constexpr std::size_t index_of(Priority priority) { return static_cast<std::size_t>(priority); }
constexpr std::size_t index_of(Category category) { return static_cast<std::size_t>(category); }
constexpr const PriorityNames& names_of(Priority priority) {
  return kPriorityNames[index_of(priority)];
}
constexpr std::string_view text_of(Priority priority) { return names_of(priority).text; }
constexpr std::string_view text_of(Category category) {
  return kCategoryNames[index_of(category)].text;
}

// The marker types the scan finds, in the statistics table's order.
inline constexpr std::string_view kMarkerTypes[] = {"TODO", "FIXME", "XXX", "HACK", "BUG"};

struct Judgement {
  Priority priority;
  Category category;
};

}  // namespace notesweep
