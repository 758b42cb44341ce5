// The forms of the report rendered from one model: JSON, SARIF and GitHub annotations.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/formats.hpp"
#include "report/json_writer.hpp"
#include "same_text.hpp"
#include "test_records.hpp"
#include "walk/task_pool.hpp"
#include "whole_document.hpp"
#include "workspace.hpp"

namespace {

using testing_support::test_todo;

// Keeps the order of keys, which the tables fix.
using json = nlohmann::ordered_json;
using notesweep::TodoInfo;

// Every priority, several types and categories, two markers of one line, Markdown
// characters, an empty content and contents that open with punctuation.
const std::vector<TodoInfo> kTodos = {
    test_todo("../a.rs", 3, "write docs", "TODO"),
    test_todo("../a.rs", 7, "**bold** # not a heading", "FIXME"),
    test_todo("../b.rs", 1, "optimize loop", "HACK"),
    test_todo("../b.rs", 1, "", "BUG"),
    test_todo("../b.rs", 9, ": */", "TODO"),
    test_todo("../c/d.md", 2, ": urgent: refactor \"quoted\"", "XXX"),
};

const notesweep::RenderContext kContext{"..", "/work/tree", "9.8.7"};

TEST(JsonReport, IsTheDocumentAWholeDomWouldDump) {
  std::vector<TodoInfo> todos = kTodos;
  // Every escape JSON has, DEL and non-ASCII left as they are, and invalid UTF-8.
  todos.push_back(test_todo("../q\"b\\s.rs", 1, "tab\there\x01\x1f\x7f\b\f\r\n ü中", "TODO"));
  todos.push_back(test_todo("../bad\xFF\xC3(.rs", 2, "cut \xE4\xB8", "FIXME"));
  todos.push_back(test_todo("../odd.rs", 3, "", "NOTE"));  // a type outside the fixed rows
  // A record of a file read as one of the file types.
  todos.push_back(test_todo("../q.sql", 4, "typed", "TODO", {}, {}, 8));
  for (const auto& set : {std::vector<TodoInfo>{}, kTodos, todos}) {
    const auto model = notesweep::build_model(set);
    EXPECT_SAME_TEXT(notesweep::render_json(model), testing_support::dumped_whole(model));
  }
  const json report = json::parse(notesweep::render_json(notesweep::build_model(kTodos)));
  EXPECT_EQ(report.at("statistics").at("by_priority"),
            json::parse(R"({"高": 3, "中": 1, "低": 2})"));
  EXPECT_EQ(report.at("todos").at(0),
            json({{"file", "../a.rs"},
                  {"line", 7},
                  {"type", "FIXME"},
                  {"content", "**bold** # not a heading"},
                  {"priority", "高"},
                  {"level", "high"},
                  {"category", "通用"},
                  {"suggestion", "高优先级项，建议尽快处理。分配专门资源解决。"}}));
}

json sarif_of(const std::vector<TodoInfo>& todos,
              const notesweep::RenderContext& context = kContext) {
  return json::parse(notesweep::render_sarif(notesweep::build_model(todos), context));
}

const json& first_location(const json& log) {
  return log.at("runs").at(0).at("results").at(0).at("locations").at(0).at("physicalLocation");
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
  EXPECT_EQ(run.at("originalUriBaseIds").at("SRCROOT").at("uri"), "file:///work/tree/");

  // Each rule says what its marker means and how the priority, and so the level, is set.
  const std::vector<std::pair<std::string, std::string>> rules = {{"TODO", "note"},
                                                                  {"FIXME", "error"},
                                                                  {"XXX", "warning"},
                                                                  {"HACK", "warning"},
                                                                  {"BUG", "error"}};
  ASSERT_EQ(driver.at("rules").size(), rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const json& rule = driver.at("rules").at(i);
    EXPECT_EQ(rule.at("id"), rules[i].first);
    EXPECT_EQ(rule.at("defaultConfiguration").at("level"), rules[i].second);
    for (const std::string& text : {rule.at("fullDescription").at("text").get<std::string>(),
                                    rule.at("help").at("text").get<std::string>(),
                                    rule.at("help").at("markdown").get<std::string>()}) {
      EXPECT_NE(text.find(rules[i].first), std::string::npos) << text;
      EXPECT_NE(text.find("critical, urgent, security"), std::string::npos) << text;
    }
  }

  // In report order, the level following the priority rather than the marker type; the
  // message without the punctuation after the marker, or naming the type where nothing is left.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string, int>> expected =
      {{"FIXME", "error", "**bold** # not a heading", "a.rs", 7},
       {"BUG", "error", "BUG marker without text", "b.rs", 1},
       {"XXX", "error", "urgent: refactor \"quoted\"", "c/d.md", 2},
       {"HACK", "warning", "optimize loop", "b.rs", 1},
       {"TODO", "note", "write docs", "a.rs", 3},
       {"TODO", "note", "TODO marker without text", "b.rs", 9}};
  const json& results = run.at("results");
  ASSERT_EQ(results.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [rule, level, text, uri, line] = expected[i];
    const json& result = results.at(i);
    EXPECT_EQ(result.at("ruleId"), rule);
    EXPECT_EQ(driver.at("rules").at(result.at("ruleIndex").get<std::size_t>()).at("id"), rule);
    EXPECT_EQ(result.at("level"), level);
    EXPECT_EQ(result.at("message").at("text"), text);
    ASSERT_EQ(result.at("locations").size(), 1u);
    const json& location = result.at("locations").at(0).at("physicalLocation");
    EXPECT_EQ(location.at("artifactLocation"), json({{"uri", uri}, {"uriBaseId", "SRCROOT"}}));
    EXPECT_EQ(location.at("region"), json({{"startLine", line}}));
    EXPECT_TRUE(result.at("partialFingerprints").contains("markerHash/v1"));
  }
}

TEST(SarifReport, MessagesNeverOpenWithPunctuation) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {": handle overflow", "handle overflow"},
      {"- (alice) later", "(alice) later"},
      {"**bold** first", "**bold** first"},
      {"=> \"quoted\"", "\"quoted\""},
      {"：实现缓存", "实现缓存"},
      {"， 。x", "x"},
      {":: */", "FIXME marker without text"},
      {"ünicode first", "ünicode first"},
  };
  for (const auto& [content, message] : cases) {
    const json log = sarif_of({test_todo("../a.rs", 1, content, "FIXME")});
    EXPECT_EQ(log.at("runs").at(0).at("results").at(0).at("message").at("text"), message)
        << content;
  }
}

TEST(SarifReport, LocationsAreRelativeUriReferencesOfThePathsBytes) {
  struct Case {
    std::string root;
    TodoInfo todo;
    std::string uri;
  };
  const std::vector<Case> cases = {
      {"..", test_todo("../vm-core/src/lib.rs", 1, "x", "TODO"), "vm-core/src/lib.rs"},
      {"..", test_todo("../a b/c#d?e%f.rs", 1, "x", "TODO"), "a%20b/c%23d%3Fe%25f.rs"},
      {"..", test_todo("../C:/x.rs", 1, "x", "TODO"), "C%3A/x.rs"},  // not read as a scheme
      {"..", test_todo("../dir\uFFFD/ü.md", 1, "x", "TODO"), "dir%EF%BF%BD/%C3%BC.md"},
      {"..", test_todo("../.hidden/~x-y_z.rs", 1, "x", "TODO"), ".hidden/~x-y_z.rs"},
      // The name's own byte, not the replacement character the text shows.
      {"..", test_todo("../bad\uFFFDname.rs", 1, "x", "TODO", "../bad\xFFname.rs"),
       "bad%FFname.rs"},
      // Operands below the working directory, as they were given, and beside it.
      {".", test_todo("./src/x.rs", 1, "x", "TODO"), "src/x.rs"},
      {".", test_todo("src/x.rs", 1, "x", "TODO"), "src/x.rs"},
      {".", test_todo("../vm-core/x.rs", 1, "x", "TODO"), "../vm-core/x.rs"},
      {".", test_todo("./.x/a.rs", 1, "x", "TODO"), ".x/a.rs"},
      {"..", test_todo("..x/a.rs", 1, "x", "TODO"), "..x/a.rs"},
  };
  for (const Case& c : cases) {
    const json log = sarif_of({c.todo}, {c.root, "", "1"});
    EXPECT_EQ(first_location(log).at("artifactLocation").at("uri"), c.uri) << c.todo.file_path();
  }
  const json log = sarif_of({cases[0].todo}, {"..", "/a b/ü", "1"});
  EXPECT_EQ(log.at("runs").at(0).at("originalUriBaseIds").at("SRCROOT").at("uri"),
            "file:///a%20b/%C3%BC/");
}

std::vector<std::string> fingerprints(const std::vector<TodoInfo>& todos) {
  std::vector<std::string> out;
  const json log = sarif_of(todos);
  for (const json& result : log.at("runs").at(0).at("results")) {
    out.push_back(result.at("partialFingerprints").at("markerHash/v1"));
  }
  return out;
}

TEST(SarifReport, FingerprintsSurviveLinesAddedElsewhereAndTellEqualMarkersApart) {
  const std::vector<TodoInfo> before = {
      test_todo("../a.rs", 3, "same", "TODO"),  test_todo("../a.rs", 8, "same", "TODO"),
      test_todo("../a.rs", 9, "other", "TODO"), test_todo("../b.rs", 3, "same", "TODO"),
      test_todo("../b.rs", 4, "same", "FIXME"),
  };
  std::vector<TodoInfo> shifted = before;
  for (TodoInfo& todo : shifted) todo.line_number += 40;
  const auto prints = fingerprints(before);
  EXPECT_EQ(fingerprints(shifted), prints);
  // Path, type, text and the occurrence among equal markers of the file each tell apart.
  EXPECT_EQ(std::set<std::string>(prints.begin(), prints.end()).size(), prints.size());
  EXPECT_TRUE(prints[0].ends_with(":1")) << prints[0];  // FIXME first in report order
  // Another marker between two equal ones renumbers neither.
  std::vector<TodoInfo> inserted = before;
  inserted.insert(inserted.begin() + 1, test_todo("../a.rs", 5, "new", "TODO"));
  auto with_new = fingerprints(inserted);
  with_new.erase(with_new.begin() + 2);
  EXPECT_EQ(with_new, prints);
}

// Microsoft's validator, where it is installed (npm @microsoft/sarif-multitool), with the
// rules GitHub's code scanning adds.
TEST(SarifReport, PassesTheSarifValidatorWithGitHubsRulesWithoutAnError) {
  if (std::system("command -v sarif-multitool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "sarif-multitool is not on PATH: the SARIF log was not validated";
  }
  testing_support::TempDir dir;
  std::vector<TodoInfo> todos = kTodos;
  todos.push_back(test_todo("../a b/ü#1.rs", 4, "", "TODO"));
  todos.push_back(test_todo("../bad\uFFFD.rs", 5, "- x", "HACK", "../bad\xFF.rs"));
  testing_support::write_file(dir / "log.sarif",
                              notesweep::render_sarif(notesweep::build_model(todos), kContext));
  for (const std::string kind : {"", "--rule-kind Ghas "}) {
    const std::string found_path = dir / (kind.empty() ? "found.sarif" : "found-ghas.sarif");
    // The validator's runtime needs no ICU with invariant globalization.
    std::string command = "DOTNET_SYSTEM_GLOBALIZATION_INVARIANT=1 sarif-multitool validate " +
                          kind + "--output '" + found_path + "' '" + (dir / "log.sarif") +
                          "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << kind;
    const json found = json::parse(testing_support::read_file(found_path));
    for (const json& result : found.at("runs").at(0).value("results", json::array())) {
      EXPECT_NE(result.value("level", "warning"), "error") << kind << result.dump();
    }
  }
}

TEST(GithubReport, OneWorkflowCommandPerMarkerEscapedAsTheRunnerReadsIt) {
  const std::vector<TodoInfo> todos = {
      test_todo("../a.rs", 7, ": overflow, 100%\r\nnext: line", "FIXME"),
      test_todo("../b.rs", 1, "optimize loop", "HACK"),
      test_todo("../dir\uFFFD/x:y,z%.rs", 2, "", "TODO", "../dir\xFF/x:y,z%.rs"),
  };
  EXPECT_SAME_TEXT(
      notesweep::render_github(notesweep::build_model(todos), kContext),
      "::error file=a.rs,line=7,title=FIXME::overflow, 100%25%0D%0Anext: line\n"
      "::warning file=b.rs,line=1,title=HACK::optimize loop\n"
      "::notice file=dir%FF/x%3Ay%2Cz%25.rs,line=2,title=TODO::TODO marker without text\n"
      "::notice title=notesweep::3 markers: 1 high, 1 medium, 1 low\n");
  EXPECT_SAME_TEXT(notesweep::render_github(notesweep::build_model({}), kContext),
                   "::notice title=notesweep::0 markers: 0 high, 0 medium, 0 low\n");
  // What a terminal acts on (C0, DEL, C1) among plain text; other characters go as they are.
  const std::vector<TodoInfo> controls = {
      test_todo("../c.rs", 3, "esc\x1b[31m del\x7f c1\xc2\x85 é", "TODO")};
  EXPECT_SAME_TEXT(notesweep::render_github(notesweep::build_model(controls), kContext),
                   "::notice file=c.rs,line=3,title=TODO::esc%1B[31m del%7F c1%C2%85 é\n"
                   "::notice title=notesweep::1 marker: 0 high, 0 medium, 1 low\n");
}

// The tool itself: workflow commands take effect only on standard output, so that is where
// they go unless --output says otherwise, and SARIF's base is the scanned directory.
TEST(ReportForms, GithubGoesToStandardOutputAndSarifNamesTheScannedDirectory) {
  testing_support::TempDir root;
  testing_support::write_file(root / "src/lib.rs", "// FIXME: overflow, again\n// TODO\n");
  testing_support::make_dirs(root / "tools");
  const auto before = testing_support::snapshot(root.path());

  auto github = testing_support::run_tool("notesweep", root / "tools", {"--format", "github"});
  EXPECT_EQ(github.status, 0);
  EXPECT_EQ(github.out,
            "::error file=src/lib.rs,line=1,title=FIXME::overflow, again\n"
            "::notice file=src/lib.rs,line=2,title=TODO::TODO marker without text\n"
            "::notice title=notesweep::2 markers: 1 high, 0 medium, 1 low\n");
  EXPECT_EQ(github.err, "扫描TODO项...\n找到 2 个TODO项\nTODO解决报告已写到标准输出\n");
  EXPECT_EQ(testing_support::snapshot(root.path()), before);

  auto to_file =
      testing_support::run_tool("notesweep", root / "tools", {"--format=github", "--output=a.txt"});
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(testing_support::read_file(root / "tools/a.txt"), github.out);

  auto sarif =
      testing_support::run_tool("notesweep", root / "tools", {"--format=sarif", "--output=-"});
  const json log = json::parse(sarif.out);
  const std::string base = log.at("runs").at(0).at("originalUriBaseIds").at("SRCROOT").at("uri");
  EXPECT_TRUE(base.starts_with("file:///") && base.ends_with("/")) << base;
  const std::string resolved = std::filesystem::canonical(root.path()).string();
  EXPECT_NE(base.find(resolved.substr(resolved.rfind('/'))), std::string::npos) << base;
}

// Enough records for many parts: every priority and section, equal markers of one file far
// apart (their fingerprints count them), types besides the five met first in later parts.
std::vector<TodoInfo> many_records() {
  const char* contents[] = {"write docs", "urgent fix", "optimize loop", "cleanup", "", "same"};
  const char* types[] = {"TODO", "FIXME", "XXX", "HACK", "BUG"};
  std::vector<TodoInfo> todos;
  for (std::uint64_t i = 0; i < 3000; ++i) {
    const std::string file = "../src/f" + std::to_string(i / 40) + ".rs";
    std::string type = types[i % 5];
    if (i == 1700) type = "NOTE";
    if (i == 2900 || i == 2950) type = "SAFETY";
    todos.push_back(test_todo(file, i % 40 + 1, contents[(i * 7) % 6], type));
    // Most files read as a file type, whose SARIF artifacts the parts must point at alike.
    if (i / 40 % 4 != 0) todos.back().file_type = static_cast<std::uint8_t>(i / 40 % 7);
  }
  return todos;
}

TEST(ReportInParts, EveryFormatIsTheBytesOfItsSerialRenderer) {
  const std::vector<TodoInfo> todos = many_records();
  notesweep::TaskPool pool(4);
  const notesweep::RunParts on_threads = [&](std::size_t count, const auto& part) {
    pool.run_parts(count, part);
  };
  // Any order of the parts gives the same document.
  const notesweep::RunParts backwards = [](std::size_t count, const auto& part) {
    for (std::size_t i = count; i-- > 0;) part(i);
  };
  const notesweep::ReportModel serial = notesweep::build_model(todos);
  for (const auto* run_parts : {&on_threads, &backwards}) {
    const notesweep::ReportModel model = notesweep::build_model(todos, run_parts);
    ASSERT_EQ(model.items.size(), serial.items.size());
    for (std::size_t i = 0; i < model.items.size(); ++i) {
      EXPECT_EQ(model.items[i].todo, serial.items[i].todo) << i;
      EXPECT_EQ(model.items[i].suggestion, serial.items[i].suggestion) << i;
    }
    for (const notesweep::FormatRow& row : notesweep::kFormatRows) {
      EXPECT_SAME_TEXT(notesweep::render_in_parts(row.format, model, kContext, *run_parts),
                       row.render(serial, kContext))
          << row.name;
      // Handed on in order as made, one at a time, however slow the taker.
      std::string taken;
      std::atomic<int> taking = 0;
      bool overlapped = false;
      notesweep::render_in_order(row.format, model, kContext, *run_parts, [&](std::string piece) {
        overlapped |= taking.fetch_add(1) != 0;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        taken.append(piece);
        taking.fetch_sub(1);
      });
      EXPECT_FALSE(overlapped) << row.name;
      EXPECT_SAME_TEXT(taken, row.render(serial, kContext)) << row.name;
    }
  }
  // Small reports are made in one part.
  const notesweep::ReportModel small = notesweep::build_model(kTodos, &on_threads);
  for (const notesweep::FormatRow& row : notesweep::kFormatRows) {
    EXPECT_SAME_TEXT(notesweep::render_in_parts(row.format, small, kContext, on_threads),
                     row.render(notesweep::build_model(kTodos), kContext))
        << row.name;
  }
}

}  // namespace

namespace {

TEST(JsonString, EveryByteIsWrittenAsTheSerializerWritesIt) {
  // Each byte that needs escaping or is not ASCII, at each place of an eight-byte word and
  // past its end, among plain text: in texts shorter than a word and longer than two.
  const std::vector<std::string> odd = {"\"", "\\",   std::string(1, '\0'), "\x1f", "\n", "\x7f",
                                        "é",  "\xff", "\xe2\x82",           " "};
  for (const std::string& byte : odd) {
    for (std::size_t at = 0; at < 19; ++at) {
      std::string text(at < 5 ? 5 : 18, 'a');
      text.insert(at, byte);
      std::string out;
      notesweep::append_json_string(out, text);
      EXPECT_EQ(out,
                nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
          << at << " " << testing::PrintToString(byte);
    }
  }
}

}  // namespace
