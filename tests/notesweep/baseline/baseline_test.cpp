// A run against an earlier report: the report read back, its markers matched with this run's,
// and what every form of the report says of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "baseline/baseline.hpp"
#include "baseline/compare.hpp"
#include "report/fingerprint.hpp"
#include "report/formats.hpp"
#include "same_text.hpp"
#include "test_records.hpp"
#include "whole_document.hpp"

namespace {

using testing_support::test_todo;

using json = nlohmann::ordered_json;
using notesweep::Baseline;
using notesweep::BaselineForm;
using notesweep::BaselineState;
using notesweep::TodoInfo;
using Records = std::vector<TodoInfo>;

const notesweep::RenderContext kContext{"..", "/work/tree", "1.0"};

constexpr BaselineForm kForms[] = {BaselineForm::Json, BaselineForm::Sarif};

std::string form_name(BaselineForm form) { return form == BaselineForm::Json ? "JSON" : "SARIF"; }

std::string report_in(BaselineForm form, const notesweep::ReportModel& model) {
  return form == BaselineForm::Json ? notesweep::render_json(model)
                                    : notesweep::render_sarif(model, kContext);
}

// The report of `todos` read back, through a window of `window` bytes.
Baseline baseline_of(BaselineForm form, const Records& todos,
                     std::size_t window = notesweep::kBaselineWindow) {
  std::string reason;
  auto baseline =
      notesweep::parse_baseline(report_in(form, notesweep::build_model(todos)), reason, window);
  EXPECT_TRUE(baseline) << reason;
  EXPECT_TRUE(reason.empty()) << reason;
  return baseline ? *baseline : Baseline{};
}

notesweep::ReportModel compared(const Records& todos, Baseline baseline) {
  notesweep::ReportModel model = notesweep::build_model(todos);
  notesweep::compare_with_baseline(model, std::move(baseline), kContext);
  return model;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::ranges::sort(v);
  return v;
}

// Two equal markers in b.rs, told apart by their order.
const Records kBefore = {
    test_todo("../a.rs", 3, "write docs", "TODO"),
    test_todo("../a.rs", 7, "overflow", "FIXME"),
    test_todo("../b.rs", 1, "same", "HACK"),
    test_todo("../b.rs", 5, "same", "HACK"),
    test_todo("../bad\uFFFD.rs", 2, "x", "BUG", "../bad\xFF.rs"),
};

Records edited(std::function<void(Records&)> edit) {
  Records out = kBefore;
  edit(out);
  return out;
}

struct RoundTrip {
  std::string edit;
  Records after;
  std::vector<std::string> added;     // "file:line" of this run
  std::vector<std::string> resolved;  // "uri:line" of the baseline
};

// Edits of the records between a baseline and the run compared with it, with what each
// should be found to add and resolve.
std::vector<RoundTrip> round_trips() {
  return {
      {"none", kBefore, {}, {}},
      {"lines added above every marker",
       edited([](Records& r) {
         for (TodoInfo& todo : r) todo.line_number += 10;
       }),
       {},
       {}},
      {"a marker moved within its file",
       edited([](Records& r) {
         r[0].line_number = 30;
         std::swap(r[0], r[1]);
       }),
       {},
       {}},
      {"a marker added",
       edited([](Records& r) { r.push_back(test_todo("../a.rs", 9, "new thing", "BUG")); }),
       {"../a.rs:9"},
       {}},
      {"a marker removed", edited([](Records& r) { r.erase(r.begin() + 1); }), {}, {"a.rs:7"}},
      {"a marker duplicated",
       edited([](Records& r) {
         r.insert(r.begin() + 2, test_todo("../a.rs", 8, "overflow", "FIXME"));
       }),
       {"../a.rs:8"},
       {}},
      // Of two equal markers, the one that went is the one resolved: the other kept its line.
      {"the first of two equal markers removed",
       edited([](Records& r) { r.erase(r.begin() + 2); }),
       {},
       {"b.rs:1"}},
      {"a file renamed",
       edited([](Records& r) {
         r[0].file = testing_support::file_entry("../c.rs");
         r[1].file = testing_support::file_entry("../c.rs");
       }),
       {"../c.rs:3", "../c.rs:7"},
       {"a.rs:3", "a.rs:7"}},
      {"a marker's text changed",
       edited([](Records& r) { r[0].content = "write more docs"; }),
       {"../a.rs:3"},
       {"a.rs:3"}},
      {"a marker's type changed",
       edited([](Records& r) { r[0].todo_type = "XXX"; }),
       {"../a.rs:3"},
       {"a.rs:3"}},
  };
}

TEST(Baseline, RoundTripsFromJsonAndSarif) {
  for (BaselineForm form : kForms) {
    for (const RoundTrip& c : round_trips()) {
      // A window smaller than the report's strings slides over them.
      const auto model = compared(c.after, baseline_of(form, kBefore, 64));
      std::vector<std::string> added;
      for (const notesweep::JudgedTodo& item : model.items) {
        ASSERT_NE(item.baseline, BaselineState::None);
        if (item.baseline == BaselineState::New) {
          added.push_back(std::string(item.todo->file_path()) + ":" +
                          std::to_string(item.todo->line_number));
        }
      }
      std::vector<std::string> resolved;
      for (const notesweep::ResolvedMarker& marker : model.resolved) {
        resolved.push_back(marker.uri + ":" + std::to_string(marker.line));
      }
      EXPECT_EQ(sorted(added), c.added) << form_name(form) << ": " << c.edit;
      EXPECT_EQ(sorted(resolved), c.resolved) << form_name(form) << ": " << c.edit;
      const auto count = [&](BaselineState s) {
        return model.by_baseline[static_cast<std::size_t>(s)];
      };
      EXPECT_EQ(count(BaselineState::New), static_cast<int>(c.added.size()));
      EXPECT_EQ(count(BaselineState::Unchanged), static_cast<int>(c.after.size() - c.added.size()));
      EXPECT_EQ(count(BaselineState::Absent), static_cast<int>(c.resolved.size()));
    }
  }
}

// A baseline of a revision holds the markers of the files that changed, and names the others:
// their items are unchanged, whatever the baseline's markers, and the rest pair as ever.
TEST(Baseline, ItemsOfSameFilesAreUnchangedAndTheOthersPairAsEver) {
  Baseline baseline = baseline_of(BaselineForm::Sarif, {kBefore[2], kBefore[3]});
  for (const char* path : {"a.rs", "c.rs", "d/a.rs"}) baseline.same_files.add(path);
  baseline.same_files.add("a.rs");
  EXPECT_EQ(baseline.same_files.size(), 3u);
  EXPECT_FALSE(baseline.same_files.contains("a.r"));
  Records after = kBefore;
  after.insert(after.begin() + 3, test_todo("../b.rs", 3, "same", "HACK"));
  const auto model = compared(after, baseline);
  std::vector<std::string> added;
  for (const auto& item : model.items) {
    if (item.baseline == BaselineState::New) {
      added.push_back(std::string(item.todo->file_path()) + ":" +
                      std::to_string(item.todo->line_number));
    }
  }
  EXPECT_EQ(sorted(added), sorted({"../b.rs:3", "../bad\uFFFD.rs:2"}));
  EXPECT_TRUE(model.resolved.empty());
}

TEST(Baseline, ResolvedMarkersKeepWhatSarifShowsOfThem) {
  Records before = kBefore;
  before[1].reference = "#9";
  for (BaselineForm form : kForms) {
    const auto model = compared({}, baseline_of(form, before));
    ASSERT_EQ(model.resolved.size(), before.size()) << form_name(form);
    // In the baseline's order, which is report order: the FIXME first.
    const notesweep::ResolvedMarker& fixme = model.resolved[0];
    EXPECT_EQ(fixme.type, "FIXME");
    EXPECT_EQ(fixme.uri, "a.rs");
    EXPECT_EQ(fixme.line, 7u);
    EXPECT_EQ(fixme.message, "overflow");
    EXPECT_EQ(fixme.reference, "#9");
    EXPECT_EQ(fixme.priority, notesweep::Priority::High);
    // A JSON report keeps the path as shown, with U+FFFD for the name's invalid byte.
    EXPECT_EQ(model.resolved[1].uri, form == BaselineForm::Json ? "bad%EF%BF%BD.rs" : "bad%FF.rs");
  }
}

TEST(Baseline, AReportWrittenAgainstABaselineIsABaselineOfItsOwnMarkers) {
  Records after = kBefore;
  after.erase(after.begin());
  after.push_back(test_todo("../a.rs", 1, "fresh (#1)", "TODO", {}, "#1"));
  for (BaselineForm form : kForms) {
    // SARIF lists the resolved marker as absent; reading it back passes over it.
    const auto model = compared(after, baseline_of(form, kBefore));
    std::string reason;
    auto again = notesweep::parse_baseline(report_in(form, model), reason);
    ASSERT_TRUE(again) << reason;
    EXPECT_EQ(again->markers.size(), after.size()) << form_name(form);
    const auto second = compared(after, std::move(*again));
    EXPECT_EQ(second.by_baseline[static_cast<std::size_t>(BaselineState::Unchanged)],
              static_cast<int>(after.size()))
        << form_name(form);
    EXPECT_TRUE(second.resolved.empty()) << form_name(form);
  }
}

TEST(Baseline, ReadsOnlyReportsOfThisTool) {
  const std::string kNotReport = "not a JSON or SARIF report of notesweep";
  const std::string kOtherTool = "a SARIF log of another tool, not of notesweep";
  const std::string sarif_head = R"({"version": "2.1.0", "runs": [{"tool": {"driver": {"name": )";
  const std::string result =
      R"({"ruleId": "TODO", "partialFingerprints": {"markerHash/v1": "0123456789abcdef:1"}})";
  struct Case {
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"", "not JSON (at byte 1)"},
      {"# TODO/FIXME标记解决报告\n", kNotReport},
      {"[]", kNotReport},
      {"{}", kNotReport},
      {R"({"todos": []})", kNotReport},
      {R"({"statistics": [], "todos": []})", kNotReport},
      {R"({"statistics": {}, "todos": [{"file": "a.rs", "type": "TODO", "content": ""}]})",
       kNotReport},
      {R"({"statistics": {}, "todos": [{"file": "a", "line": 1.5, "type": "T", "content": ""}]})",
       kNotReport},
      {R"({"statistics": {}, "todos": [{"file": 1, "line": 1, "type": "T", "content": ""}]})",
       kNotReport},
      {sarif_head + R"("other"}}, "results": []}]})", kOtherTool},
      {R"({"version": "2.1.0", "runs": [{"results": []}]})", kNotReport},
      {R"({"version": "2.0.0", "runs": []})", kNotReport},
      {sarif_head + R"("notesweep"}}, "results": [{"ruleId": "TODO"}]}]})", kNotReport},
      {sarif_head + R"("notesweep"}}, "results": [)" +
           R"({"ruleId": "TODO", "partialFingerprints": {"markerHash/v1": "12:1"}}]}]})",
       kNotReport},
      // Not JSON at all, and where it stops being JSON.
      {R"({"a": })", "not JSON (at byte 7)"},
      {R"({"todos": [], })", "not JSON (at byte 15)"},
      {R"({"statistics": {}, "todos": []} x)", "not JSON (at byte 33)"},
      {R"({"statistics": {}, "todos": [)", "not JSON (at byte 30)"},
      {"{\"a\": \"tab\there\"}", "not JSON (at byte 11)"},
      {R"({"a": "\ud800"})", "not JSON (at byte 14)"},
      {R"({"a": "\x"})", "not JSON (at byte 9)"},
      {R"({"a": tru})", "not JSON (at byte 7)"},
      {R"({"a": -})", "not JSON (at byte 8)"},
      {R"({"a": 01})", "not JSON (at byte 8)"},
      {"{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
       "not JSON (at byte 262)"},
  };
  // Read whole or through a window smaller than a string, the same reason.
  for (std::size_t window : {notesweep::kBaselineWindow, std::size_t{16}}) {
    for (const Case& c : cases) {
      std::string reason;
      EXPECT_FALSE(notesweep::parse_baseline(c.text, reason, window)) << c.text.substr(0, 80);
      EXPECT_EQ(reason, c.reason) << window << ": " << c.text.substr(0, 80);
    }
  }
  // What any JSON writer may do: other key orders, escapes, white space, other fields.
  const std::string sarif =
      sarif_head + R"("note\u0073weep", "rules": [{"id": "x"}]}},)" + R"( "results": [)" + result +
      R"(, {"level": "error", )" + R"("message": {"text": "\u00fc\ud83d\ude00\/\"\\\n"}, )" +
      R"("properties": {"reference": "a"}, "ruleId": "NOTE", "partialFing)" +
      R"(erprints": {"other": 1, "markerHash\/v1": "FFFFFFFFFFFFFFFF:12"}}]}]})";
  std::string reason;
  auto read = notesweep::parse_baseline(" \r\n\t" + sarif + "\n", reason);
  ASSERT_TRUE(read) << reason;
  EXPECT_EQ(read->form, BaselineForm::Sarif);
  ASSERT_EQ(read->markers.size(), 2u);
  const notesweep::BaselineMarker& marker = read->markers[1];
  EXPECT_EQ(marker.type, "NOTE");
  EXPECT_EQ(marker.text, "ü😀/\"\\\n");
  EXPECT_EQ(marker.reference, "a");
  EXPECT_EQ(marker.priority, notesweep::Priority::High);
  EXPECT_EQ(marker.fingerprint, (notesweep::Fingerprint{~std::uint64_t{0}, 12}));
  // A result without a level has SARIF's default, warning.
  EXPECT_EQ(read->markers[0].priority, notesweep::Priority::Medium);
}

// The fingerprints of `model`'s items, each as its SARIF result carries it.
void expect_sarif_carries(const notesweep::ReportModel& model) {
  const json log = json::parse(notesweep::render_sarif(model, kContext));
  const auto prints = notesweep::item_fingerprints(model, kContext);
  ASSERT_EQ(prints.size(), model.items.size());
  for (std::size_t i = 0; i < prints.size(); ++i) {
    std::string text;
    notesweep::append_fingerprint(text, prints[i]);
    EXPECT_EQ(
        log.at("runs").at(0).at("results").at(i).at("partialFingerprints").at("markerHash/v1"),
        text);
    EXPECT_EQ(notesweep::parse_fingerprint(text), prints[i]) << text;
  }
}

TEST(Fingerprint, IsWhatSarifCarriesAndReadsBackAsWritten) {
  const auto model = notesweep::build_model(kBefore);
  ASSERT_EQ(model.items.size(), kBefore.size());
  expect_sarif_carries(model);
  for (std::string_view bad : {"", "0123456789abcdef", "0123456789abcdef:", "0123456789abcdef:0",
                               "0123456789abcdeg:1", "0123456789abcdef:1x", "+123456789abcdef:1",
                               "0123456789abcdef:4294967296", "0123456789abcdef0:1"}) {
    EXPECT_FALSE(notesweep::parse_fingerprint(bad)) << bad;
  }
}

// The compare's fingerprints are the report's, until a filter numbers the items anew.
TEST(Fingerprint, ACompareMakesThemForTheReportAndAFilterDropsThem) {
  Records after = kBefore;
  after.push_back(test_todo("../b.rs", 9, "same", "HACK"));
  auto model = compared(after, baseline_of(BaselineForm::Sarif, kBefore));
  EXPECT_EQ(model.fingerprints, notesweep::item_fingerprints(model, kContext));
  notesweep::keep_items(
      model, [](const notesweep::JudgedTodo& item) { return item.todo->line_number != 1; });
  EXPECT_TRUE(model.fingerprints.empty());
  expect_sarif_carries(model);
}

// The renderers, on a model compared with a baseline that lost a marker and gained one.
class Rendered : public testing::Test {
 protected:
  Rendered() {
    after.erase(after.begin() + 1);
    after.push_back(test_todo("../a.rs", 9, "(#4): new thing", "BUG", {}, "#4"));
    after.push_back(test_todo("../a.rs", 10, "own word", "NOTE"));
    model = compared(after, baseline_of(BaselineForm::Sarif, kBefore));
  }
  Records after = kBefore;
  notesweep::ReportModel model;
};

TEST_F(Rendered, JsonMarksEachRecordAndCountsTheStates) {
  const std::string text = notesweep::render_json(model);
  EXPECT_SAME_TEXT(text, testing_support::dumped_whole(model));
  const json report = json::parse(text);
  EXPECT_EQ(report.at("statistics").at("baseline"),
            json::parse(R"({"new": 2, "unchanged": 4, "resolved": 1})"));
  std::vector<std::string> states;
  for (const json& record : report.at("todos")) {
    states.push_back(record.at("baseline"));
    EXPECT_EQ(record.contains("reference"), record.at("line") == 9) << record.dump();
  }
  EXPECT_EQ(states, (std::vector<std::string>{"unchanged", "new", "unchanged", "unchanged",
                                              "unchanged", "new"}));
  EXPECT_EQ(report.at("todos").at(1).at("reference"), "#4");
  // Without a baseline no record says anything of one, and plain records keep their fields.
  const json plain = json::parse(notesweep::render_json(notesweep::build_model(kBefore)));
  EXPECT_FALSE(plain.at("statistics").contains("baseline"));
  for (const json& record : plain.at("todos")) {
    EXPECT_EQ(record.size(), 8u) << record.dump();
  }
}

TEST_F(Rendered, SarifGivesEachResultItsStateAndListsTheResolvedAsAbsent) {
  const std::vector<std::string> words = {"NOTE", "SAFETY"};
  notesweep::RenderContext context = kContext;
  context.marker_words = words;
  const json run = json::parse(notesweep::render_sarif(model, context)).at("runs").at(0);
  std::vector<std::string> rules;
  for (const json& rule : run.at("tool").at("driver").at("rules")) rules.push_back(rule.at("id"));
  EXPECT_EQ(rules,
            (std::vector<std::string>{"TODO", "FIXME", "XXX", "HACK", "BUG", "NOTE", "SAFETY"}));
  const json& own = run.at("tool").at("driver").at("rules").at(6);
  EXPECT_NE(own.at("fullDescription").at("text").get<std::string>().find("// SAFETY or /* SAFETY"),
            std::string::npos);
  EXPECT_EQ(own.at("defaultConfiguration").at("level"), "note");

  std::vector<std::pair<std::string, std::string>> results;
  for (const json& result : run.at("results")) {
    results.emplace_back(result.at("ruleId"), result.at("baselineState"));
    EXPECT_EQ(rules.at(result.at("ruleIndex")), result.at("ruleId")) << result.dump();
    EXPECT_TRUE(result.at("partialFingerprints").contains("markerHash/v1"));
  }
  EXPECT_EQ(results, (std::vector<std::pair<std::string, std::string>>{{"BUG", "unchanged"},
                                                                       {"BUG", "new"},
                                                                       {"HACK", "unchanged"},
                                                                       {"HACK", "unchanged"},
                                                                       {"TODO", "unchanged"},
                                                                       {"NOTE", "new"},
                                                                       {"FIXME", "absent"}}));
  EXPECT_EQ(run.at("results").at(1).at("properties"), json::parse(R"({"reference": "#4"})"));
  EXPECT_FALSE(run.at("results").at(0).contains("properties"));
  const json& absent = run.at("results").at(6);
  EXPECT_EQ(absent.at("level"), "error");
  EXPECT_EQ(absent.at("message").at("text"), "overflow");
  EXPECT_EQ(absent.at("locations").at(0).at("physicalLocation"),
            json::parse(R"({"artifactLocation": {"uri": "a.rs", "uriBaseId": "SRCROOT"},
                            "region": {"startLine": 7}})"));
  // Without a baseline no result has a state.
  const json plain =
      json::parse(notesweep::render_sarif(notesweep::build_model(kBefore), kContext));
  for (const json& result : plain.at("runs").at(0).at("results")) {
    EXPECT_FALSE(result.contains("baselineState")) << result.dump();
  }
}

TEST_F(Rendered, MarkdownMarksNewMarkersAndCountsTheStates) {
  const std::string text = notesweep::render_markdown(model);
  EXPECT_NE(
      text.find("- 通用: 5\n\n### 按基线统计\n\n- 新增: 2\n- 未变: 4\n- 已解决: 1\n\n## 高优先级"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("### BUG: ../a.rs:9 （新增）\n\n**内容**: (#4): new thing\n"),
            std::string::npos);
  EXPECT_NE(text.find("### NOTE: ../a.rs:10 （新增）\n"), std::string::npos);
  EXPECT_NE(text.find("### TODO: ../a.rs:3\n"), std::string::npos);
  EXPECT_EQ(text.find("（新增）"), text.rfind("（新增）", text.find("### NOTE")));
}

TEST_F(Rendered, GithubPrintsTheNewMarkersOnlyAndNamesThoseWithoutAReference) {
  notesweep::RenderContext context = kContext;
  constexpr std::string_view kCount =
      "::notice title=notesweep::2 new markers: 1 high, 0 medium, 1 low\n";
  EXPECT_EQ(notesweep::render_github(model, context),
            "::error file=a.rs,line=9,title=BUG::(#4): new thing\n"
            "::notice file=a.rs,line=10,title=NOTE::own word\n" +
                std::string(kCount));
  context.require_reference = true;
  EXPECT_EQ(notesweep::render_github(model, context),
            "::error file=a.rs,line=9,title=BUG::(#4): new thing\n"
            "::notice file=a.rs,line=10,title=NOTE::own word (no reference)\n" +
                std::string(kCount));
  // Without a baseline, every marker, and the count of all.
  const std::string all = notesweep::render_github(notesweep::build_model(kBefore), context);
  EXPECT_EQ(std::ranges::count(all, '\n'), static_cast<long>(kBefore.size() + 1));
  EXPECT_NE(all.find("title=TODO::write docs (no reference)\n"), std::string::npos);
  EXPECT_TRUE(all.ends_with("::notice title=notesweep::5 markers: 2 high, 2 medium, 1 low\n"))
      << all;
}

}  // namespace
