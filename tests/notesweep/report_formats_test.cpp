// The JSON and SARIF forms of the report, checked against the Markdown one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "notesweep.hpp"
#include "report_formats.hpp"
#include "workspace.hpp"

namespace {

// Keeps the order of keys, which the tables fix.
using json = nlohmann::ordered_json;
using notesweep::TodoInfo;

// Every priority, several types and categories, two markers of one line, Markdown
// characters and an empty content.
const std::vector<TodoInfo> kTodos = {
    {"../a.rs", 3, "write docs", "TODO"},
    {"../a.rs", 7, "**bold** # not a heading", "FIXME"},
    {"../b.rs", 1, "optimize loop", "HACK"},
    {"../b.rs", 1, "", "BUG"},
    {"../b.rs", 9, "", "TODO"},
    {"../c/d.md", 2, "urgent: refactor \"quoted\"", "XXX"},
};

using Table = std::vector<std::pair<std::string, int>>;

// The rows "- key: n" of the Markdown section under `heading`, in order.
Table markdown_table(const std::string& report, const std::string& heading) {
  Table rows;
  // The blank line is part of the search, so a longer heading that starts with the same words
  // doesn't match.
  std::size_t at = report.find(heading + "\n\n");
  EXPECT_NE(at, std::string::npos) << heading;
  at += heading.size() + 2;
  // The first line that is not a list row ends the table, so a section without rows gives an empty
  // table.
  while (report.compare(at, 2, "- ") == 0) {
    std::size_t end = report.find('\n', at);
    std::string row = report.substr(at + 2, end - at - 2);
    std::size_t colon = row.rfind(": ");
    rows.emplace_back(row.substr(0, colon), std::stoi(row.substr(colon + 2)));
    at = end + 1;
  }
  return rows;
}

// Keeps the order of the document. A comparison with markdown_table therefore checks the order of
// the rows as well as their counts.
Table json_table(const json& object) {
  Table rows;
  for (const auto& [key, count] : object.items()) rows.emplace_back(key, count.get<int>());
  return rows;
}

// The item headings of the Markdown report, "TYPE: path:line", in report order.
std::vector<std::string> markdown_items(const std::string& report) {
  std::vector<std::string> items;
  // The match is 5 characters long with its leading newline, so the heading text starts at `at` +
  // 5. Requiring the newline keeps "### " in the middle of a line from counting as a heading.
  for (std::size_t at = report.find("\n### "); at != std::string::npos;
       at = report.find("\n### ", at + 1)) {
    std::string line = report.substr(at + 5, report.find('\n', at + 1) - at - 5);
    // Section headings such as "### 按标记类型统计" have no ": " and are dropped, as are headings that
    // start with "第". What is left names a marker and its place.
    if (line.find(": ") != std::string::npos && !line.starts_with("第")) items.push_back(line);
  }
  return items;
}

// Hands the records straight to the resolver without a scan, so the Markdown report and the other
// formats are made from the same input.
std::string markdown_of(const std::vector<TodoInfo>& todos) {
  notesweep::TodoResolver resolver;
  resolver.set_todos(todos);
  return resolver.generate_report();
}

// Takes the Markdown report as the reference: the JSON must hold the same tables in the same order
// and the same items in the same order.
TEST(JsonReport, ParsesBackToTheMarkdownReportsTablesAndItems) {
  const std::string markdown = markdown_of(kTodos);
  const json report = json::parse(notesweep::render_json(notesweep::build_model(kTodos)));
  const json& stats = report.at("statistics");
  EXPECT_EQ(stats.at("total"), kTodos.size());
  EXPECT_EQ(json_table(stats.at("by_type")), markdown_table(markdown, "### 按标记类型统计"));
  EXPECT_EQ(json_table(stats.at("by_priority")), markdown_table(markdown, "### 按优先级统计"));
  EXPECT_EQ(json_table(stats.at("by_category")), markdown_table(markdown, "### 按类别统计"));

  std::vector<std::string> headings;
  for (const json& item : report.at("todos")) {
    headings.push_back(item.at("type").get<std::string>() + ": " +
                       item.at("file").get<std::string>() + ":" +
                       std::to_string(item.at("line").get<int>()));
    // Each item carries what the Markdown item says of it.
    std::string body = "\n\n**内容**: " + item.at("content").get<std::string>() +
                       "\n\n**建议解决方案**: " + item.at("suggestion").get<std::string>() + "\n\n";
    // Heading and body are searched for as one piece, so a content or suggestion that belongs to
    // another item doesn't match. An empty content still leaves its label in the text.
    EXPECT_NE(markdown.find("### " + headings.back() + body), std::string::npos) << body;
  }
  EXPECT_EQ(headings, markdown_items(markdown));

  EXPECT_EQ(report.at("todos").at(0),
            json({{"file", "../a.rs"},
                  {"line", 7},
                  {"type", "FIXME"},
                  {"content", "**bold** # not a heading"},
                  {"priority", "高"},
                  {"category", "通用"},
                  {"suggestion", "高优先级项，建议尽快处理。分配专门资源解决。"}}));
}

// The tables are present as empty objects rather than left out, so a reader of the JSON finds the
// same keys after any scan.
TEST(JsonReport, AnEmptyScanHasEmptyTablesAndNoItems) {
  const json report = json::parse(notesweep::render_json(notesweep::build_model({})));
  EXPECT_EQ(report, json::parse(R"({"statistics": {"total": 0, "by_type": {}, "by_priority": {},
                                     "by_category": {}}, "todos": []})"));
}

// ".." is the scanned folder that the URIs are made relative to, which turns "../a.rs" into
// "a.rs". The version is an arbitrary value that the test looks for in the driver.
json sarif_of(const std::vector<TodoInfo>& todos) {
  return json::parse(notesweep::render_sarif(notesweep::build_model(todos), "..", "9.8.7"));
}

TEST(SarifReport, OneRunWithARulePerMarkerTypeAndAResultPerMarker) {
  const json log = sarif_of(kTodos);
  EXPECT_EQ(log.at("version"), "2.1.0");
  EXPECT_EQ(log.at("$schema"), "https://json.schemastore.org/sarif-2.1.0.json");
  ASSERT_EQ(log.at("runs").size(), 1u);
  const json& run = log.at("runs").at(0);
  const json& driver = run.at("tool").at("driver");
  EXPECT_EQ(driver.at("name"), "notesweep");
  EXPECT_EQ(driver.at("version"), "9.8.7");
  std::vector<std::string> rule_ids;
  for (const json& rule : driver.at("rules")) rule_ids.push_back(rule.at("id"));
  EXPECT_EQ(rule_ids, (std::vector<std::string>{"TODO", "FIXME", "XXX", "HACK", "BUG"}));

  // In report order, the level following the priority rather than the marker type.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string, int>> expected =
      {{"FIXME", "error", "**bold** # not a heading", "a.rs", 7},
       {"BUG", "error", "", "b.rs", 1},
       {"XXX", "error", "urgent: refactor \"quoted\"", "c/d.md", 2},
       {"HACK", "warning", "optimize loop", "b.rs", 1},
       {"TODO", "note", "write docs", "a.rs", 3},
       {"TODO", "note", "", "b.rs", 9}};
  const json& results = run.at("results");
  // Stops here on a different count, since the loop reads both lists by the same index.
  ASSERT_EQ(results.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [rule, level, text, uri, line] = expected[i];
    const json& result = results.at(i);
    EXPECT_EQ(result.at("ruleId"), rule);
    EXPECT_EQ(driver.at("rules").at(result.at("ruleIndex").get<std::size_t>()).at("id"), rule);
    EXPECT_EQ(result.at("level"), level);
    // An empty marker keeps a message with an empty text.
    EXPECT_EQ(result.at("message").at("text"), text);
    ASSERT_EQ(result.at("locations").size(), 1u);
    const json& location = result.at("locations").at(0).at("physicalLocation");
    // The whole object is compared, so an extra or missing property fails as well. The uriBaseId
    // is what ties the relative URI to SRCROOT.
    EXPECT_EQ(location.at("artifactLocation"), json({{"uri", uri}, {"uriBaseId", "SRCROOT"}}));
    // These records are made without a column, so the region holds the line alone.
    EXPECT_EQ(location.at("region"), json({{"startLine", line}}));
  }
}

// Characters with a meaning in a URI are percent-encoded byte by byte, while "/" stays as the
// separator. In "a b/c#d?e%f.rs" the space becomes %20, "#" %23, "?" %3F and "%" %25. The letter ü
// is two bytes in UTF-8 and gives %C3%BC.
TEST(SarifReport, LocationsAreRelativeUriReferences) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../vm-core/src/lib.rs", "vm-core/src/lib.rs"},
      {"../a b/c#d?e%f.rs", "a%20b/c%23d%3Fe%25f.rs"},
      {"../C:/x.rs", "C%3A/x.rs"},  // not read as a scheme
      {"../dir\uFFFD/ü.md", "dir%EF%BF%BD/%C3%BC.md"},
      {"../.hidden/~x-y_z.rs", ".hidden/~x-y_z.rs"},
  };
  for (const auto& [path, uri] : cases) {
    // A log with a single marker, so the first result is the one under test.
    const json log = sarif_of({{path, 1, "x", "TODO"}});
    EXPECT_EQ(log.at("runs")
                  .at(0)
                  .at("results")
                  .at(0)
                  .at("locations")
                  .at(0)
                  .at("physicalLocation")
                  .at("artifactLocation")
                  .at("uri"),
              uri)
        << path;
  }
}

// Microsoft's validator, where it is installed (npm @microsoft/sarif-multitool).
TEST(SarifReport, PassesTheSarifValidatorWithoutAnError) {
  // The shell's "command -v" fails for a program that is not on PATH, and then the test is skipped
  // rather than failed.
  if (std::system("command -v sarif-multitool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "sarif-multitool is not on PATH: the SARIF log was not validated";
  }
  testing_support::TempDir dir;
  std::vector<TodoInfo> todos = kTodos;
  // Adds a path with a space, a non-ASCII letter and "#", so that the validator sees encoded URIs
  // too.
  todos.push_back({"../a b/ü#1.rs", 4, "", "TODO"});
  testing_support::write_file(dir / "log.sarif",
                              notesweep::render_sarif(notesweep::build_model(todos), "..", "1.0"));
  std::string command = "sarif-multitool validate --output '" + (dir / "found.sarif") + "' '" +
                        (dir / "log.sarif") + "' >/dev/null 2>&1";
  // The validator must finish with status 0 before its findings file is read.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const json found = json::parse(testing_support::read_file(dir / "found.sarif"));
  // A run without "results" is read as one without findings.
  for (const json& result : found.at("runs").at(0).value("results", json::array())) {
    // A result without a level counts as "warning", the default in SARIF. Warnings and notes are
    // accepted.
    EXPECT_NE(result.value("level", "warning"), "error") << result.dump();
  }
}

}  // namespace
