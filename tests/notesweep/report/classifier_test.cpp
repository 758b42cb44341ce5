/*
 * Holds the classifier to a table of verdicts. Each row becomes a record, classify gives its
 * priority and category, and both go back into generate_solution with the record to choose the
 * advice. The three results are compared as the Chinese text a report shows, so a change of
 * wording fails here as well as a change of judgement.
 */
#include <gtest/gtest.h>

#include "cli/resolver.hpp"
#include "test_records.hpp"

namespace {

using testing_support::test_todo;

TEST(TodoClassifier, JudgesPriorityCategoryAndSolution) {
  // Type comes before content here, while test_todo takes the content first.
  struct Case {
    const char* type;
    const char* content;
    const char* priority;
    const char* category;
    const char* solution;
  };
  const Case cases[] = {
      {"TODO", "write more docs", "低", "文档", "完善文档，提高代码可读性和可维护性。"},
      {"TODO", "", "低", "通用", "低优先级项，可在有空闲时间时处理。"},
      {"FIXME", "clean this up later", "高", "通用",
       "高优先级项，建议尽快处理。分配专门资源解决。"},
      {"FIXME", "refactor parser", "低", "重构", "在有时间时重构此代码，提高代码质量。"},
      {"BUG", "crash on empty input", "高", "通用", "高优先级项，建议尽快处理。分配专门资源解决。"},
      {"BUG", "Fix crash", "高", "Bug", "尽快修复此Bug，确保系统稳定性。添加单元测试验证修复。"},
      {"TODO", "CRITICAL: security hole", "高", "安全",
       "立即解决此安全问题，防止潜在漏洞。考虑进行安全审计和渗透测试。"},
      {"TODO", "security vs performance", "高", "性能",
       "高优先级项，建议尽快处理。分配专门资源解决。"},
      {"FIXME", "implement caching", "高", "功能",
       "优先实现此功能，确保系统完整性。考虑分阶段实现。"},
      {"FIXME", "实现缓存", "高", "通用", "优先实现此功能，确保系统完整性。考虑分阶段实现。"},
      {"TODO", "implement caching", "低", "功能", "低优先级项，可在有空闲时间时处理。"},
      {"HACK", "optimize loop", "中", "性能",
       "优化此性能问题，提升系统效率。使用性能分析工具定位瓶颈。"},
      {"XXX", "update the latest value", "中", "测试", "中优先级项，建议在当前开发周期内处理。"},
      {"XXX", "new feature", "中", "功能", "计划实现此功能，纳入下一个开发周期。"},
      {"TODO", "URGENT cleanup", "高", "重构", "高优先级项，建议尽快处理。分配专门资源解决。"},
      {"HACK", "cleanup", "低", "重构", "在有时间时重构此代码，提高代码质量。"},
      {"TODO", "add testing", "低", "测试", "添加或完善测试，确保代码质量。考虑使用TDD方法。"},
      {"TODO", "rapid path", "低", "API", "低优先级项，可在有空闲时间时处理。"},
      {"TODO", "prefix", "低", "Bug", "低优先级项，可在有空闲时间时处理。"},
      {"HACK", "ÎMPLEMENT", "中", "通用", "中优先级项，建议在当前开发周期内处理。"},
      // Keywords in any case; '@' and '[' are no capitals of 'a' and 'b'.
      {"TODO", "ReFaCtOr", "低", "重构", "在有时间时重构此代码，提高代码质量。"},
      {"TODO", "@PI [UG", "低", "通用", "低优先级项，可在有空闲时间时处理。"},
      {"TODO", "ÉTAT: OPTIMIZE", "中", "性能",
       "优化此性能问题，提升系统效率。使用性能分析工具定位瓶颈。"},
      // Words of a project's own (--marker): low unless the type or the content says more.
      {"NOTE", "", "低", "通用", "低优先级项，可在有空闲时间时处理。"},
      {"SAFETY", "urgent: unchecked index", "高", "通用",
       "高优先级项，建议尽快处理。分配专门资源解决。"},
      {"PERF", "optimize the copy", "中", "性能",
       "优化此性能问题，提升系统效率。使用性能分析工具定位瓶颈。"},
      {"BUGFIX", "", "高", "通用", "高优先级项，建议尽快处理。分配专门资源解决。"},
      {"fixme", "later", "高", "通用", "高优先级项，建议尽快处理。分配专门资源解决。"},
      {"MY_HACK_2", "write docs", "中", "文档", "中优先级项，建议在当前开发周期内处理。"},
  };
  const notesweep::TodoClassifier classifier;
  for (const Case& c : cases) {
    const notesweep::TodoInfo todo = test_todo("f.rs", 1, c.content, c.type);
    auto [priority, category] = classifier.classify(todo);
    EXPECT_EQ(notesweep::text_of(priority), c.priority) << c.type << " " << c.content;
    EXPECT_EQ(notesweep::text_of(category), c.category) << c.type << " " << c.content;
    // The record is passed along because the advice also reads the content: "实现缓存" has the general
    // category and still gets the advice for a feature.
    EXPECT_EQ(classifier.generate_solution(todo, priority, category), c.solution)
        << c.type << " " << c.content;
  }
}

}  // namespace
