/*
 * Sorts a note into a priority and a category by keywords, then picks a fixed line of advice for
 * that pair. Both steps work on lowercased text and ordered tables in which the first match wins,
 * so the order of rows and tests decides notes that match several. The advice step expects the
 * exact strings that classification returns.
 */
#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

#include "common/text.hpp"
#include "notesweep.hpp"

namespace notesweep {

namespace {

using Keywords = std::initializer_list<std::string_view>;

bool contains_any(std::string_view text, Keywords keywords) {
  return std::ranges::any_of(keywords,
                             [&](std::string_view k) { return common::contains(text, k); });
}

// The keyword arrays live only until the end of the full expression that calls first_match, so a
// row must not be kept. The result views a literal and may outlive it.
struct KeywordRow {
  Keywords keywords;
  std::string_view result;
};

// The result of the first row any of whose keywords the text contains.
std::string_view first_match(std::string_view text, std::initializer_list<KeywordRow> rows,
                             std::string_view otherwise) {
  for (const KeywordRow& row : rows) {
    if (contains_any(text, row.keywords)) return row.result;
  }
  return otherwise;
}

// Spelled as in kPriorities: a Tally seeded from that list would give a differing key a row of its
// own.
constexpr std::string_view kHigh = "高";
constexpr std::string_view kMedium = "中";
constexpr std::string_view kLow = "低";

}  // namespace

std::pair<std::string, std::string> TodoClassifier::classify(const TodoInfo& todo) const {
  const std::string content = common::to_lower(todo.content);
  const std::string type = common::to_lower(todo.todo_type);

  std::string_view base = first_match(type,
                                      {
                                          {{"fixme"}, kHigh},
                                          {{"bug"}, kHigh},
                                          {{"hack"}, kMedium},
                                          {{"xxx"}, kMedium},
                                      },
                                      kLow);
  // Security is tested before performance here, after it for the category.
  std::string_view priority =
      first_match(content,
                  {
                      {{"critical", "urgent", "security", "vulnerability"}, kHigh},
                      {{"performance", "optimize"}, kMedium},
                      {{"refactor", "cleanup"}, kLow},
                  },
                  base);
  // With performance ahead of security, "Security: optimize hashing" is 高 in priority but 性能 in
  // category, and so gets the general 高 advice below, not the security one.
  std::string_view category = first_match(content,
                                          {
                                              {{"test", "testing"}, "测试"},
                                              {{"performance", "optimize"}, "性能"},
                                              {{"security", "vulnerability"}, "安全"},
                                              {{"refactor", "cleanup"}, "重构"},
                                              {{"feature", "implement"}, "功能"},
                                              {{"bug", "fix"}, "Bug"},
                                              {{"documentation", "doc"}, "文档"},
                                              {{"api", "interface"}, "API"},
                                          },
                                          "通用");
  return {std::string(priority), std::string(category)};
}

std::string TodoClassifier::generate_solution(const TodoInfo& todo, std::string_view priority,
                                              std::string_view category) const {
  if (priority == kHigh) {
    if (category == "安全") return "立即解决此安全问题，防止潜在漏洞。考虑进行安全审计和渗透测试。";
    if (category == "Bug") return "尽快修复此Bug，确保系统稳定性。添加单元测试验证修复。";
    // Reads the content, not the category, because 实现 is no category keyword and "implement" may
    // have lost to an earlier row such as 测试.
    const std::string content = common::to_lower(todo.content);
    if (common::contains(content, "implement") || common::contains(content, "实现")) {
      return "优先实现此功能，确保系统完整性。考虑分阶段实现。";
    }
    return "高优先级项，建议尽快处理。分配专门资源解决。";
  }
  if (priority == kMedium) {
    if (category == "性能") return "优化此性能问题，提升系统效率。使用性能分析工具定位瓶颈。";
    if (category == "功能") return "计划实现此功能，纳入下一个开发周期。";
    if (category == "重构") return "重构此代码，提高可维护性。确保重构后功能不变。";
    return "中优先级项，建议在当前开发周期内处理。";
  }
  // Reached by 低 and by any priority that is neither 高 nor 中; categories without a line of their
  // own get the general advice.
  if (category == "文档") return "完善文档，提高代码可读性和可维护性。";
  if (category == "测试") return "添加或完善测试，确保代码质量。考虑使用TDD方法。";
  if (category == "重构") return "在有时间时重构此代码，提高代码质量。";
  return "低优先级项，可在有空闲时间时处理。";
}

}  // namespace notesweep
