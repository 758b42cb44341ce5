// GitLab's Code Quality report, checked against what GitLab's documentation of the format
// asks of each issue.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "baseline/baseline.hpp"
#include "baseline/compare.hpp"
#include "report/formats.hpp"
#include "test_records.hpp"

namespace {

using testing_support::test_todo;

using json = nlohmann::json;
using notesweep::TodoInfo;

const std::vector<TodoInfo> kTodos = {
    test_todo("../a.rs", 3, "write docs", "TODO"),
    test_todo("../a.rs", 7, "urgent: overflow", "FIXME"),
    test_todo("../a.rs", 9, "urgent: overflow", "FIXME"),
    test_todo("../b/c.rs", 1, "optimize loop", "HACK"),
    test_todo("../b/c.rs", 4, "", "BUG"),
};

const notesweep::RenderContext kContext{"..", "/work/tree", "1.0"};

// The fields each issue must have, and the values a severity may take.
void expect_documented(const json& report) {
  // A failed ASSERT leaves only this helper, and the calling test goes on to its own checks.
  ASSERT_TRUE(report.is_array());
  const std::set<std::string> severities = {"info", "minor", "major", "critical", "blocker"};
  std::set<std::string> prints;
  for (const json& issue : report) {
    EXPECT_TRUE(issue.at("description").is_string()) << issue;
    EXPECT_TRUE(issue.at("check_name").is_string()) << issue;
    // at() throws on a missing key and the conversion throws on a value that is no string, so
    // either one fails the test.
    const std::string print = issue.at("fingerprint");
    EXPECT_TRUE(prints.insert(print).second) << "a fingerprint is an issue's alone: " << print;
    EXPECT_TRUE(severities.contains(issue.at("severity"))) << issue;
    const std::string path = issue.at("location").at("path");
    // Relative to the repository's top, without "./".
    EXPECT_FALSE(path.starts_with("/") || path.starts_with("./") || path.starts_with("../"))
        << path;
    const json& begin = issue.at("location").at("lines").at("begin");
    // The type is tested first, so get<int> runs only on an integer.
    EXPECT_TRUE(begin.is_number_integer() && begin.get<int>() >= 1) << issue;
  }
}

TEST(GitlabReport, HoldsGitlabsFieldsWithSarifsFingerprints) {
  // Both renderers get this one model, so issue i and SARIF result i are the same marker and can
  // be compared by index.
  const notesweep::ReportModel model = notesweep::build_model(kTodos);
  const json report = json::parse(notesweep::render_gitlab(model, kContext));
  expect_documented(report);
  ASSERT_EQ(report.size(), kTodos.size());
  // In report order: high (critical), medium (major), low (minor).
  const json sarif = json::parse(notesweep::render_sarif(model, kContext));
  const json& results = sarif.at("runs").at(0).at("results");
  const char* severity[] = {"critical", "critical", "critical", "major", "minor"};
  for (std::size_t i = 0; i < report.size(); ++i) {
    EXPECT_EQ(report[i].at("fingerprint"),
              results[i].at("partialFingerprints").at("markerHash/v1"));
    EXPECT_EQ(report[i].at("check_name"), results[i].at("ruleId"));
    EXPECT_EQ(report[i].at("description"), results[i].at("message").at("text"));
    EXPECT_EQ(report[i].at("severity"), severity[i]) << report[i];
  }
  // The root ".." is taken off "../a.rs", which leaves "a.rs".
  EXPECT_EQ(report[0].at("location"), json::parse(R"({"path": "a.rs", "lines": {"begin": 7}})"));
  EXPECT_EQ(notesweep::render_gitlab(notesweep::build_model({}), kContext), "[]\n");
}

TEST(GitlabReport, AgainstABaselineHoldsOnlyTheNewMarkers) {
  std::string reason;
  const notesweep::ReportModel before = notesweep::build_model(kTodos);
  // The baseline is a SARIF log of the same records in the same context, so the five old markers
  // carry the same fingerprints in both.
  auto baseline = notesweep::parse_baseline(notesweep::render_sarif(before, kContext), reason);
  ASSERT_TRUE(baseline) << reason;
  std::vector<TodoInfo> after = kTodos;
  // No earlier marker shares its path, type and text, so of six markers this one alone is missing
  // from the baseline.
  after.push_back(test_todo("../b/c.rs", 6, "new one", "TODO"));
  notesweep::ReportModel model = notesweep::build_model(after);
  // The comparison changes the model in place and is handed the baseline by move, so the second
  // comparison below parses its own.
  notesweep::compare_with_baseline(model, std::move(*baseline), kContext);
  const json report = json::parse(notesweep::render_gitlab(model, kContext));
  expect_documented(report);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].at("description"), "new one");
  // Nothing new: an empty array.
  auto again = notesweep::parse_baseline(notesweep::render_sarif(before, kContext), reason);
  notesweep::ReportModel same = notesweep::build_model(kTodos);
  notesweep::compare_with_baseline(same, std::move(*again), kContext);
  EXPECT_EQ(notesweep::render_gitlab(same, kContext), "[]\n");
}

}  // namespace
