/*
 * Checks the Markdown report as text, from records made by hand rather than from a scan. report_of
 * hands the records to a new resolver and returns the report, which the tests compare in full or
 * search for runs of rows. A full text ends with the shared plan from plan_text.hpp, so a change
 * of that plan is made in one place for these tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/resolver.hpp"
#include "plan_text.hpp"
#include "test_records.hpp"

namespace {

using testing_support::test_todo;

using notesweep::TodoInfo;

using testing_support::kReportPlan;

std::string report_of(std::vector<TodoInfo> todos) {
  notesweep::TodoResolver resolver;
  resolver.set_todos(notesweep::Records(std::move(todos)));
  return resolver.generate_report();
}

TEST(GenerateReport, AnEmptyScanHasHeadingsWithoutRowsOrItems) {
  EXPECT_EQ(report_of({}), std::string("# TODO/FIXME标记解决报告\n\n"
                                       "## 统计信息\n\n"
                                       "### 按标记类型统计\n\n"
                                       "\n### 按优先级统计\n\n"
                                       "\n### 按类别统计\n\n"
                                       "\n## 高优先级TODO项\n\n"
                                       "## 中优先级TODO项\n\n"
                                       "## 低优先级TODO项\n\n") +
                               std::string(kReportPlan));
}

// The advice follows the category before the priority: "write docs" is low but gets the
// documentation advice, while the records of the general category get the advice of their
// priority. Two records at ../b.rs:1 both stay, Markdown in a content is not escaped, and an empty
// content keeps its label.
TEST(GenerateReport, CountsAndSortsRecordsIntoTheirSections) {
  std::string report = report_of({
      test_todo("../a.rs", 3, "write docs", "TODO"),
      test_todo("../a.rs", 7, "**bold** # not a heading", "FIXME"),
      test_todo("../b.rs", 1, "optimize loop", "HACK"),
      test_todo("../b.rs", 1, "", "BUG"),
      test_todo("../b.rs", 9, "", "TODO"),
  });
  std::string expected =
      "# TODO/FIXME标记解决报告\n\n"
      "## 统计信息\n\n"
      "### 按标记类型统计\n\n"
      "- TODO: 2\n- FIXME: 1\n- HACK: 1\n- BUG: 1\n"
      "\n### 按优先级统计\n\n"
      "- 高: 2\n- 中: 1\n- 低: 2\n"
      "\n### 按类别统计\n\n"
      "- 性能: 1\n- 文档: 1\n- 通用: 3\n"
      "\n## 高优先级TODO项\n\n"
      "### FIXME: ../a.rs:7\n\n**内容**: **bold** # not a heading\n\n"
      "**建议解决方案**: 高优先级项，建议尽快处理。分配专门资源解决。\n\n"
      "### BUG: ../b.rs:1\n\n**内容**: \n\n"
      "**建议解决方案**: 高优先级项，建议尽快处理。分配专门资源解决。\n\n"
      "## 中优先级TODO项\n\n"
      "### HACK: ../b.rs:1\n\n**内容**: optimize loop\n\n"
      "**建议解决方案**: 优化此性能问题，提升系统效率。使用性能分析工具定位瓶颈。\n\n"
      "## 低优先级TODO项\n\n"
      "### TODO: ../a.rs:3\n\n**内容**: write docs\n\n"
      "**建议解决方案**: 完善文档，提高代码可读性和可维护性。\n\n"
      "### TODO: ../b.rs:9\n\n**内容**: \n\n"
      "**建议解决方案**: 低优先级项，可在有空闲时间时处理。\n\n";
  EXPECT_EQ(report, expected + std::string(kReportPlan));
}

TEST(GenerateReport, StatisticsRowsKeepTheirFixedOrderWhateverTheScanOrder) {
  std::string report = report_of({
      test_todo("x.rs", 1, "api", "BUG"),
      test_todo("x.rs", 2, "test", "XXX"),
      test_todo("x.rs", 3, "api", "TODO"),
  });
  EXPECT_NE(report.find("- TODO: 1\n- XXX: 1\n- BUG: 1\n"), std::string::npos);
  EXPECT_NE(report.find("- 高: 1\n- 中: 1\n- 低: 1\n"), std::string::npos);
  EXPECT_NE(report.find("- 测试: 1\n- API: 2\n"), std::string::npos);
}

}  // namespace
