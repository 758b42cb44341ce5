#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

#include "common/text.hpp"
#include "report/classifier.hpp"

namespace notesweep {

namespace {

// Every keyword the rules on a content test. A content is read once for all of them, rather
// than searched once per keyword: the report classifies every record.
constexpr std::array<std::string_view, 18> kContentKeywords = {
    "critical", "urgent",  "security",      "vulnerability", "performance", "optimize",
    "refactor", "cleanup", "test",          "testing",       "feature",     "implement",
    "bug",      "fix",     "documentation", "doc",           "api",         "interface",
};

using KeywordMask = std::uint32_t;

// The keywords of one rule; a word missing from the list above does not compile.
consteval KeywordMask any_of(std::initializer_list<std::string_view> words) {
  KeywordMask mask = 0;
  for (std::string_view word : words) {
    std::size_t i = 0;
    while (kContentKeywords[i] != word) ++i;
    mask |= KeywordMask{1} << i;
  }
  return mask;
}

// For each byte, the keywords that start with it.
constexpr auto kKeywordsByFirstByte = [] {
  std::array<std::array<std::int8_t, 3>, 256> table{};
  for (auto& slots : table) slots.fill(-1);
  for (std::size_t k = 0; k < kContentKeywords.size(); ++k) {
    auto& slots = table[static_cast<unsigned char>(kContentKeywords[k][0])];
    std::size_t s = 0;
    while (slots[s] != -1) ++s;
    slots[s] = static_cast<std::int8_t>(k);
  }
  return table;
}();

KeywordMask keywords_in(std::string_view text) {
  KeywordMask found = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view rest = text.substr(i);
    for (std::int8_t k : kKeywordsByFirstByte[static_cast<unsigned char>(text[i])]) {
      if (k < 0) break;
      const std::string_view keyword = kContentKeywords[static_cast<std::size_t>(k)];
      if (rest.size() >= keyword.size() && rest[1] == keyword[1] && rest.starts_with(keyword)) {
        found |= KeywordMask{1} << k;
      }
    }
  }
  return found;
}

template <typename Result>
struct MaskRow {
  KeywordMask keywords;
  Result result;
};

// The result of the first row any of whose keywords were found.
template <typename Result>
Result first_match(KeywordMask found, std::initializer_list<MaskRow<Result>> rows,
                   Result otherwise) {
  for (const MaskRow<Result>& row : rows) {
    if ((found & row.keywords) != 0) return row.result;
  }
  return otherwise;
}

struct TypeRow {
  std::string_view keyword;
  Priority priority;
};

// The base priority: the first row whose keyword the type key contains.
constexpr TypeRow kTypeRows[] = {
    {"fixme", Priority::High},
    {"bug", Priority::High},
    {"hack", Priority::Medium},
    {"xxx", Priority::Medium},
};

// The lower-cased text. An ASCII text, as nearly every content is, is mapped into `small`
// without an allocation; any other goes through the full Unicode mapping into `large`.
std::string_view lowered(std::string_view text, std::array<char, 256>& small, std::string& large) {
  if (text.size() <= small.size() &&
      std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::ranges::transform(text, small.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return {small.data(), text.size()};
  }
  large = common::to_lower(text);
  return large;
}

}  // namespace

Judgement TodoClassifier::classify(const TodoInfo& todo) const {
  std::array<char, 256> small_content;
  std::array<char, 256> small_type;
  std::string large_content;
  std::string large_type;
  const std::string_view content = lowered(todo.content, small_content, large_content);
  const std::string_view type = lowered(todo.todo_type, small_type, large_type);

  Priority base = Priority::Low;
  for (const TypeRow& row : kTypeRows) {
    if (common::contains(type, row.keyword)) {
      base = row.priority;
      break;
    }
  }
  const KeywordMask found = keywords_in(content);
  // Security is tested before performance here, after it for the category.
  const Priority priority = first_match<Priority>(
      found,
      {
          {any_of({"critical", "urgent", "security", "vulnerability"}), Priority::High},
          {any_of({"performance", "optimize"}), Priority::Medium},
          {any_of({"refactor", "cleanup"}), Priority::Low},
      },
      base);
  const Category category =
      first_match<Category>(found,
                            {
                                {any_of({"test", "testing"}), Category::Testing},
                                {any_of({"performance", "optimize"}), Category::Performance},
                                {any_of({"security", "vulnerability"}), Category::Security},
                                {any_of({"refactor", "cleanup"}), Category::Refactoring},
                                {any_of({"feature", "implement"}), Category::Feature},
                                {any_of({"bug", "fix"}), Category::Bug},
                                {any_of({"documentation", "doc"}), Category::Documentation},
                                {any_of({"api", "interface"}), Category::Api},
                            },
                            Category::General);
  return {priority, category};
}

std::string_view TodoClassifier::generate_solution(const TodoInfo& todo, Priority priority,
                                                   Category category) const {
  switch (priority) {
    case Priority::High: {
      if (category == Category::Security) {
        return "立即解决此安全问题，防止潜在漏洞。考虑进行安全审计和渗透测试。";
      }
      if (category == Category::Bug) return "尽快修复此Bug，确保系统稳定性。添加单元测试验证修复。";
      std::array<char, 256> small;
      std::string large;
      const std::string_view content = lowered(todo.content, small, large);
      if (common::contains(content, "implement") || common::contains(content, "实现")) {
        return "优先实现此功能，确保系统完整性。考虑分阶段实现。";
      }
      return "高优先级项，建议尽快处理。分配专门资源解决。";
    }
    case Priority::Medium:
      if (category == Category::Performance) {
        return "优化此性能问题，提升系统效率。使用性能分析工具定位瓶颈。";
      }
      if (category == Category::Feature) return "计划实现此功能，纳入下一个开发周期。";
      if (category == Category::Refactoring)
        return "重构此代码，提高可维护性。确保重构后功能不变。";
      return "中优先级项，建议在当前开发周期内处理。";
    case Priority::Low:
      break;
  }
  if (category == Category::Documentation) return "完善文档，提高代码可读性和可维护性。";
  if (category == Category::Testing) return "添加或完善测试，确保代码质量。考虑使用TDD方法。";
  if (category == Category::Refactoring) return "在有时间时重构此代码，提高代码质量。";
  return "低优先级项，可在有空闲时间时处理。";
}

}  // namespace notesweep
