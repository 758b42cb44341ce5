// notesweep as a CI gate, run as a process: --baseline, --require-reference and --marker.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "same_text.hpp"
#include "workspace.hpp"

namespace {

using testing_support::read_file;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

constexpr std::string_view kScanning = "扫描TODO项...\n";

std::string found(int n) { return "找到 " + std::to_string(n) + " 个TODO项\n"; }

// A crate's tree: its source, and tools/ to run from.
class Gate : public testing::Test {
 protected:
  Gate() { testing_support::make_dirs(root / "tools"); }
  // Each run starts in tools/, yet without a path argument it reports src/lib.rs, so the scan
  // covers the crate above. Output names such as out.md are relative to tools/.
  RunResult run(const std::vector<std::string>& args) const {
    return testing_support::run_tool("notesweep", root / "tools", args);
  }
  void source(const std::string& text) const { write_file(root / "src/lib.rs", text); }
  // The report of the tree as it is now, in `form`, to compare a later run with.
  void baseline(const std::string& form, const std::string& name) const {
    // A failed ASSERT leaves only this helper, and the calling test goes on without a usable
    // baseline.
    ASSERT_EQ(run({"--format", form, "--output", name}).status, 0);
  }
  TempDir root;
};

TEST_F(Gate, FailOnCountsOnlyNewMarkersAgainstABaseline) {
  struct Case {
    std::string before;
    std::string after;
    std::string fail_on;
    int without;  // the status without a baseline
    int with;     // and with one
  };
  const Case cases[] = {
      {"// FIXME a\n", "// FIXME a\n", "high", 3, 0},
      {"// FIXME a\n", "\n\nfn f() {}\n// FIXME a\n", "high", 3, 0},
      {"// FIXME a\n", "// FIXME a\n// TODO b\n", "high", 3, 0},
      {"// FIXME a\n", "// FIXME a\n// TODO b\n", "low", 3, 3},
      {"// FIXME a\n", "// FIXME a\n// FIXME a\n", "high", 3, 3},
      {"// FIXME a\n// HACK c\n", "// HACK c\n", "medium", 3, 0},
      {"", "// TODO urgent\n", "high", 3, 3},
  };
  for (const std::string form : {"json", "sarif"}) {
    for (const Case& c : cases) {
      // The order is essential: the baseline has to be made from the old source before the new one
      // replaces it.
      source(c.before);
      baseline(form, "base." + form);
      source(c.after);
      const std::string what = form + ": " + c.before + " -> " + c.after + " " + c.fail_on;
      EXPECT_EQ(run({"--fail-on", c.fail_on, "--output", "out.md"}).status, c.without) << what;
      // Removed so that the report read below can only be the one from the run with the baseline.
      std::filesystem::remove(root / "tools/out.md");
      auto with = run({"--fail-on", c.fail_on, "--baseline", "base." + form, "--output", "out.md"});
      EXPECT_EQ(with.status, c.with) << what;
      // The report is saved before the status is decided on, so this holds for the rows that exit
      // with 3 too.
      EXPECT_TRUE(with.out.ends_with("TODO解决报告已保存到 out.md\n")) << with.out;
      EXPECT_NE(read_file(root / "tools/out.md").find("### 按基线统计"), std::string::npos);
    }
  }
}

TEST_F(Gate, RequireReferenceExitsThreeAfterWritingWhenAMarkerHasNone) {
  struct Case {
    std::string tree;
    std::string baseline_tree;  // empty: no baseline
    int status;
    std::string github;  // what --format github prints
  };
  const Case cases[] = {
      {"// TODO(#1) a\n// FIXME(alice): b\n", "", 0,
       "::error file=src/lib.rs,line=2,title=FIXME::(alice): b\n"
       "::notice file=src/lib.rs,line=1,title=TODO::(#1) a\n"
       "::notice title=notesweep::2 markers: 1 high, 0 medium, 1 low\n"},
      {"// TODO (#1) a\n", "", 3,
       "::notice file=src/lib.rs,line=1,title=TODO::(#1) a (no reference)\n"
       "::notice title=notesweep::1 marker: 0 high, 0 medium, 1 low\n"},
      {"// TODO() a\n// TODO(#2) b\n", "", 3,
       "::notice file=src/lib.rs,line=1,title=TODO::() a (no reference)\n"
       "::notice file=src/lib.rs,line=2,title=TODO::(#2) b\n"
       "::notice title=notesweep::2 markers: 0 high, 0 medium, 2 low\n"},
      // Against a baseline only a new marker needs one, and only new ones are shown.
      {"// TODO old\n// TODO(#3) new\n", "// TODO old\n", 0,
       "::notice file=src/lib.rs,line=2,title=TODO::(#3) new\n"
       "::notice title=notesweep::1 new marker: 0 high, 0 medium, 1 low\n"},
      {"// TODO old\n// TODO new\n", "// TODO old\n", 3,
       "::notice file=src/lib.rs,line=2,title=TODO::new (no reference)\n"
       "::notice title=notesweep::1 new marker: 0 high, 0 medium, 1 low\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--require-reference"};
    if (!c.baseline_tree.empty()) {
      source(c.baseline_tree);
      baseline("sarif", "base.sarif");
      args.insert(args.end(), {"--baseline", "base.sarif"});
    }
    source(c.tree);
    // The previous case left a report here, which would satisfy the check below even if this run
    // wrote nothing.
    std::filesystem::remove(root / "tools/TODO_RESOLUTION_REPORT.md");
    auto markdown = run(args);
    EXPECT_EQ(markdown.status, c.status) << c.tree;
    EXPECT_TRUE(testing_support::exists(root / "tools/TODO_RESOLUTION_REPORT.md"));
    args.insert(args.end(), {"--format", "github"});
    auto github = run(args);
    EXPECT_EQ(github.status, c.status) << c.tree;
    EXPECT_EQ(github.out, c.github) << c.tree;
  }
  // Without the option a marker without a reference fails nothing.
  source("// TODO a\n");
  EXPECT_EQ(run({}).status, 0);
}

TEST_F(Gate, ABaselineThatIsNoReportStopsTheRunBeforeTheScan) {
  source("// FIXME a\n");
  // An earlier report under the default name, which a stopped run has to leave as it is. It also
  // serves as a baseline that is not JSON or SARIF.
  write_file(root / "tools/TODO_RESOLUTION_REPORT.md", "previous\n");
  write_file(root / "tools/other.sarif",
             R"({"version": "2.1.0", "runs": [{"tool": {"driver": {"name": "lint"}}}]})");
  write_file(root / "tools/cut.json", R"({"statistics": {}, "todos": [)");
  testing_support::make_dirs(root / "tools/dir.json");
  ::mkfifo((root / "tools/pipe.json").c_str(), 0644);
  const auto before = testing_support::snapshot(root.path());
  struct Case {
    std::string file;
    std::string reason;
  };
  // Positions count from 1 and point just past the end when the text breaks off: cut.json has 29
  // bytes and fails at byte 30, and the empty pipe fails at byte 1.
  const Case cases[] = {
      {"missing.sarif", "No such file or directory"},
      {"dir.json", "Is a directory"},
      // A pipe is read to its end: one without a writer is empty. A device may never end.
      {"pipe.json", "not JSON (at byte 1)"},
      {"/dev/zero", "not a regular file"},
      {"TODO_RESOLUTION_REPORT.md", "not a JSON or SARIF report of notesweep"},
      {"other.sarif", "a SARIF log of another tool, not of notesweep"},
      {"cut.json", "not JSON (at byte 30)"},
  };
  // Read before the scan on one thread, beside it on more, where the warnings and the
  // progress lines it would have printed are held back.
  const std::vector<std::string> runs[] = {
      {"--format", "markdown"},
      {"--format", "github", "-j", "4"},
      {"--format", "json", "--output=-", "--gitignore", "-j", "0"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& more : runs) {
      std::vector<std::string> args = {"--baseline=" + c.file, "--fail-on", "low"};
      args.insert(args.end(), more.begin(), more.end());
      auto result = run(args);
      EXPECT_EQ(result.status, 1) << c.file << " " << more[1];
      EXPECT_EQ(result.out, "") << c.file << " " << more[1];
      // An exact match, so neither the scanning line nor a warning may appear beside the reason.
      EXPECT_EQ(result.err, "notesweep: " + c.file + ": " + c.reason + "\n") << more[1];
    }
  }
  EXPECT_EQ(testing_support::snapshot(root.path()), before);
  // An empty path is a usage error with status 2, unlike a path that cannot be read, which gives
  // 1.
  auto empty = run({"--baseline="});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err,
            "notesweep: empty baseline path\nTry 'notesweep --help' for more information.\n");
}

TEST_F(Gate, ASarifBaselineFromTheTopOfTheRepositoryServesARunFromBelowIt) {
  source("// FIXME a\n// TODO b\n");
  testing_support::write_file(root / "src/gone.rs", "// HACK c\n");
  // Made from the root with an explicit path, while the later runs start in tools/ and name none.
  // The matches below need both to name the files alike.
  auto top = testing_support::run_tool("notesweep", root.path(),
                                       {"--format=sarif", "--output=tools/base.sarif", "."});
  ASSERT_EQ(top.status, 0) << top.err;
  source("fn f() {}\n// FIXME a\n// TODO b\n// BUG d\n");
  std::filesystem::remove(root / "src/gone.rs");
  auto github = run({"--format", "github", "--baseline", "base.sarif"});
  EXPECT_EQ(github.out,
            "::error file=src/lib.rs,line=4,title=BUG::d\n"
            "::notice title=notesweep::1 new marker: 1 high, 0 medium, 0 low\n");
  // The count is of all markers in the tree, known ones included, though the report itself shows
  // only the new one.
  EXPECT_EQ(github.err, std::string(kScanning) + found(3) + "TODO解决报告已写到标准输出\n");
  auto json = run({"--format", "json", "--output", "-", "--baseline", "base.sarif"});
  EXPECT_EQ(nlohmann::json::parse(json.out).at("statistics").at("baseline"),
            nlohmann::json::parse(R"({"new": 1, "unchanged": 2, "resolved": 1})"));
}

// Reports of some hundred markers are judged and rendered in parts on threads: against a
// baseline, the same bytes as on one thread.
TEST_F(Gate, AgainstABaselineEveryFormIsTheSameOnThreads) {
  std::string text;
  for (int i = 0; i < 900; ++i) {
    static constexpr const char* kLines[] = {"// TODO(#1) a", "// FIXME b", "// HACK c",
                                             "// NOTE d", "// BUG(x) e urgent"};
    text += std::string(kLines[i % 5]) + " " + std::to_string(i % 7) + "\n";
  }
  source(text.substr(0, text.size() / 2) + "// TODO gone\n");
  // Both baselines are made without --marker=NOTE, so they know none of the NOTE lines that the
  // runs below find.
  baseline("sarif", "base.sarif");
  baseline("json", "base.json");
  source(text);
  for (const std::string base : {"base.sarif", "base.json"}) {
    for (const std::string format : {"markdown", "json", "sarif", "github"}) {
      // --gitignore outside a work tree warns: the warning keeps its place on threads.
      const std::vector<std::string> args = {"--baseline=" + base,  "--marker=NOTE",
                                             "--require-reference", "--format=" + format,
                                             "--output=-",          "--gitignore"};
      auto one = run(args);
      std::vector<std::string> threads = args;
      threads.push_back("-j4");
      auto four = run(threads);
      EXPECT_EQ(one.status, 3) << format;
      EXPECT_EQ(four.status, 3) << format;
      EXPECT_SAME_TEXT(four.out, one.out) << format;
      EXPECT_EQ(four.err, one.err) << format;
      EXPECT_TRUE(one.err.starts_with(std::string(kScanning) + "notesweep: warning: --gitignore"))
          << one.err;
      // A text for each format showing that the baseline was really used, as two equal outputs
      // that both ignored it would pass the comparison above. The github form is checked by its
      // count of new markers.
      const std::map<std::string, std::string> resolved = {
          {"markdown", "- 已解决: 1\n"},
          {"json", "\"resolved\": 1\n"},
          {"sarif", "\"baselineState\": \"absent\""},
          {"github", " new markers: "}};
      EXPECT_NE(one.out.find(resolved.at(format)), std::string::npos) << format;
    }
  }
}

// Inside a git work tree SARIF names files from its top, and so does a baseline's match.
TEST_F(Gate, InAWorkTreeBaselinesMatchByThePathsFromItsTop) {
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
  ::setenv("HOME", root.path().c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  // HOME and the variable set above keep the user's and the system's git configuration out of the
  // commands and tool runs that follow.
  const std::string crate = root / "repo/crates/hir";
  write_file(crate + "/src/a.rs", "// FIXME a\n// TODO b\n");
  ASSERT_EQ(std::system(("git init -q '" + (root / "repo") + "'").c_str()), 0);
  auto in = [&](const std::string& dir, const std::vector<std::string>& args) {
    return testing_support::run_tool("notesweep", dir, args);
  };
  ASSERT_EQ(in(crate, {"--format=sarif", "--output=base.sarif", "."}).status, 0);
  ASSERT_EQ(in(crate, {"--format=json", "--output=base.json", "."}).status, 0);
  const auto before = nlohmann::json::parse(read_file(crate + "/base.sarif"));
  const auto& todo = before.at("runs").at(0).at("results").at(1);
  ASSERT_EQ(todo.at("locations").at(0).at("physicalLocation").at("artifactLocation").at("uri"),
            "crates/hir/src/a.rs");

  // From another folder of the tree, with another PATH: the same paths from the top.
  write_file(crate + "/src/a.rs", "// FIXME a\n// BUG c\n");
  auto sarif = in(root / "repo/crates", {"--baseline=hir/base.sarif", "--format=json", "hir"});
  EXPECT_EQ(nlohmann::json::parse(sarif.out).at("statistics").at("baseline"),
            nlohmann::json::parse(R"({"new": 1, "unchanged": 1, "resolved": 1})"));

  // A JSON report serves the folder it was made in; a record that is gone is listed as
  // SARIF listed it.
  auto json = in(crate, {"--baseline=base.json", "--format=sarif", "."});
  const auto log = nlohmann::json::parse(json.out);
  const auto& results = log.at("runs").at(0).at("results");
  // Current markers come first and the one that is gone comes last, marked absent.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results.at(0).at("baselineState"), "unchanged");
  EXPECT_EQ(results.at(1).at("baselineState"), "new");
  const auto& absent = results.at(2);
  EXPECT_EQ(absent.at("baselineState"), "absent");
  for (const char* field : {"ruleId", "level", "message", "locations", "partialFingerprints"}) {
    EXPECT_EQ(absent.at(field), todo.at(field)) << field;
  }
}

TEST_F(Gate, MarkerWordsAreFoundClassifiedAndRefused) {
  source(
      "// NOTE(alice): urgent race\n/* SAFETY: checked */\n// NOTES here\n//NOTE no\n// TODO y\n");
  auto words = run(
      {"--marker", "NOTE", "--marker=SAFETY", "--marker", "NOTE", "--format=json", "--output=-"});
  EXPECT_EQ(words.status, 0);
  EXPECT_EQ(words.err, std::string(kScanning) + found(4) + "TODO解决报告已写到标准输出\n");
  const auto report = nlohmann::ordered_json::parse(words.out);
  // ordered_json compares keys in their order too, so the added words have to follow the built-in
  // one, in the order given. NOTE is passed twice and still has one entry.
  EXPECT_EQ(report.at("statistics").at("by_type"),
            nlohmann::ordered_json::parse(R"({"TODO": 1, "NOTE": 2, "SAFETY": 1})"));
  const auto& first = report.at("todos").at(0);  // the one of high priority
  EXPECT_EQ(first.at("type"), "NOTE");
  // The content keeps the parentheses, while the reference below is the bare name.
  EXPECT_EQ(first.at("content"), "(alice): urgent race");
  EXPECT_EQ(first.at("reference"), "alice");
  EXPECT_EQ(first.at("priority"), "高");

  // The same with threads.
  auto threads = run({"--marker", "NOTE", "--marker=SAFETY", "--format=json", "--output=-", "-j4"});
  EXPECT_EQ(threads.out, words.out);

  // The five words change nothing.
  auto plain = run({"--output=-"});
  auto five = run({"--marker=TODO", "--marker", "BUG", "--output=-"});
  EXPECT_EQ(five.out, plain.out);
  EXPECT_EQ(five.err, plain.err);

  // Each word breaks the rule in its own way: a hyphen, no characters at all, a letter outside
  // ASCII, a space, a slash inside, and slashes alone.
  for (const std::string word : {"a-b", "", "NÖTE", "TO DO", "x/y", "//"}) {
    const auto before = testing_support::snapshot(root.path());
    auto refused = run({"--marker=" + word});
    EXPECT_EQ(refused.status, 2) << word;
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(refused.err.starts_with("notesweep: invalid marker word '")) << refused.err;
    EXPECT_TRUE(
        refused.err.ends_with(" (ASCII letters, digits and _ only)\n"
                              "Try 'notesweep --help' for more information.\n"))
        << refused.err;
    // A refused word stops the run before any report is written.
    EXPECT_EQ(testing_support::snapshot(root.path()), before);
  }
  // Mixed case, underscores and digits are all allowed.
  EXPECT_EQ(run({"--marker=My_Word_2"}).status, 0);
}

}  // namespace
