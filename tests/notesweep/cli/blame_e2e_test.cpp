// --blame and the choice by age and author, run as the built tool in scratch repositories,
// each answer against git's own.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/scratch_repo.hpp"
#include "workspace.hpp"

namespace {

using history_test::have_git;
using history_test::ScratchRepo;
using testing_support::run_tool;

const char* const kBob = "Bob Builder <bob@example.org>";

class BlameRun : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_git()) GTEST_SKIP() << "git is not installed";
    // The tool reads git's configuration as git does: none of this machine's.
    ::setenv("HOME", (repo.temp() / "home").c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    repo.write("src/a.rs", "fn a() {}\n// TODO: first\n");
    // The two commits use different UTC offsets, so a date converted to UTC or to the machine's
    // zone would not match the expected text.
    first = repo.commit("first commit", "2020-01-01T12:00:00+0100");
    repo.write("src/a.rs", "fn a() {}\n// TODO: first\n// FIXME: by bob\n");
    second = repo.commit("second commit", "2021-06-01T08:00:00-0500", kBob);
    // An edit not committed yet.
    repo.write("src/a.rs", "fn a() {}\n// TODO: first\n// FIXME: by bob\n// XXX: mine\n");
  }
  // Runs in the repository's root, so "." is the whole work tree and reported paths start with
  // "./src/a.rs".
  testing_support::RunResult notesweep(std::vector<std::string> args) const {
    return run_tool("notesweep", repo.dir(), args);
  }
  // Googletest builds a new fixture for each test, so a test may rewrite history, set
  // configuration or break objects without touching the others.
  ScratchRepo repo;
  std::string first;
  std::string second;
};

TEST_F(BlameRun, EveryFormatCarriesEachMarkersLastChange) {
  auto json = notesweep({"--blame", "--format", "json", "."});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto report = nlohmann::json::parse(json.out);
  ASSERT_EQ(report["todos"].size(), 3u);
  // Keyed by line, so the report's order does not matter. The entries also serve below as the
  // expected blame of the SARIF results.
  std::map<int, nlohmann::json> by_line;
  for (const auto& todo : report["todos"]) by_line[todo["line"].get<int>()] = todo["blame"];
  // Compared as a whole object: a missing or additional field fails too, and the date must keep
  // the commit's own +01:00.
  EXPECT_EQ(by_line[2], (nlohmann::json{{"commit", first},
                                        {"author", "Ada Lovelace"},
                                        {"email", "ada@example.org"},
                                        {"date", "2020-01-01T12:00:00+01:00"},
                                        {"summary", "first commit"},
                                        {"boundary", false}}));
  EXPECT_EQ(by_line[3]["commit"], second);
  EXPECT_EQ(by_line[3]["date"], "2021-06-01T08:00:00-05:00");
  // Git's convention for a line not committed yet: an id of forty zeros and this author name.
  EXPECT_EQ(by_line[4]["commit"], std::string(40, '0'));
  EXPECT_EQ(by_line[4]["author"], "Not Committed Yet");
  // As git blames the same lines.
  const std::string porcelain = repo.git("blame --porcelain -L 2,4 -- src/a.rs");
  EXPECT_NE(porcelain.find(first + " 2 2"), std::string::npos);
  EXPECT_NE(porcelain.find(second + " 3 3"), std::string::npos);
  EXPECT_NE(porcelain.find(std::string(40, '0') + " 4 4"), std::string::npos);

  auto sarif = notesweep({"--blame", "--format", "sarif", "."});
  ASSERT_EQ(sarif.status, 0) << sarif.err;
  const auto log = nlohmann::json::parse(sarif.out);
  const auto& run = log["runs"][0];
  // The revision is HEAD, Bob's commit, even though the work tree has an edit on top of it.
  EXPECT_EQ(run["versionControlProvenance"][0]["revisionId"], second);
  EXPECT_EQ(run["versionControlProvenance"][0]["mappedTo"]["uriBaseId"], "SRCROOT");
  for (const auto& result : run["results"]) {
    const int line = result["locations"][0]["physicalLocation"]["region"]["startLine"];
    auto blame = result["properties"]["blame"];
    auto expected = by_line[line];
    // An uncommitted line is dated at the run, as git dates it.
    if (line == 4) blame.erase("date"), expected.erase("date");
    EXPECT_EQ(blame, expected) << line;
  }

  auto github = notesweep({"--blame", "--format", "github", "."});
  EXPECT_NE(github.out.find("title=TODO::first (Ada Lovelace, 2020-01-01)\n"), std::string::npos)
      << github.out;
  EXPECT_NE(github.out.find("::by bob (Bob Builder, 2021-06-01)\n"), std::string::npos);

  auto line = notesweep({"--blame", "--format", "line", "--color", "never", "."});
  EXPECT_NE(line.out.find("./src/a.rs:2: note: TODO: first (Ada Lovelace, 2020-01-01)\n"),
            std::string::npos)
      << line.out;

  auto markdown = notesweep({"--blame", "--output", "-", "."});
  // The commit is shortened to its first seven digits here, while the JSON report carries all
  // forty.
  EXPECT_NE(markdown.out.find("**作者**: Ada Lovelace <ada@example.org>\n\n**日期**: "
                              "2020-01-01T12:00:00+01:00（提交 " +
                              first.substr(0, 7) + "）\n\n"),
            std::string::npos)
      << markdown.out;
  // Oldest first: Ada's marker of 2020 comes before Bob's of 2021.
  EXPECT_NE(markdown.out.find("### 最早的标记\n\n| 日期 | 作者 | 位置 | 内容 |\n|---|---|---|---|\n"
                              "| 2020-01-01 | Ada Lovelace | ./src/a.rs:2 | TODO: first |\n"
                              "| 2021-06-01 | Bob Builder | ./src/a.rs:3 | FIXME: by bob |\n"),
            std::string::npos);

  // Without --blame nothing of it.
  auto plain = notesweep({"--format", "sarif", "."});
  EXPECT_EQ(plain.out.find("blame"), std::string::npos);
  EXPECT_EQ(plain.out.find("versionControlProvenance"), std::string::npos);
}

// Each case runs three times, as JSON, GitHub and Markdown, and none passes --blame: the choice by
// age or author works without it.
TEST_F(BlameRun, AgeAndAuthorChooseTheMarkersOfEveryFormatAndTheGate) {
  struct Case {
    std::vector<std::string> options;
    std::vector<int> lines;  // the markers kept
  };
  const std::vector<Case> cases = {
      {{"--author", "Bob"}, {3}},
      {{"--author", "ada@example", "--author", "Not Committed"}, {2, 4}},
      {{"--author", "nobody"}, {}},
      {{"--older-than", "52w"}, {2, 3}},
      {{"--older-than", "100y"}, {}},
      {{"--older-than", "1d", "--author", "Ada"}, {2}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--format", "json", "--fail-on", "low", "."});
    auto json = notesweep(args);
    EXPECT_EQ(json.status, c.lines.empty() ? 0 : 3) << c.options[1] << json.err;
    const auto report = nlohmann::json::parse(json.out);
    std::vector<int> lines;
    for (const auto& todo : report["todos"]) lines.push_back(todo["line"]);
    std::ranges::sort(lines);
    EXPECT_EQ(lines, c.lines) << c.options[1];
    EXPECT_EQ(report["statistics"]["total"], c.lines.size());

    args = c.options;
    args.insert(args.end(), {"--format", "github", "."});
    auto github = notesweep(args);
    EXPECT_NE(github.out.find("::notice title=notesweep::" + std::to_string(c.lines.size()) +
                              (c.lines.size() == 1 ? " marker" : " markers")),
              std::string::npos)
        << github.out;
    args = c.options;
    // The second gate, by --require-reference: none of the three markers carries a reference, so
    // one kept marker is enough for status 3.
    args.insert(args.end(), {"--output", "-", "--require-reference", "."});
    auto markdown = notesweep(args);
    EXPECT_EQ(markdown.status, c.lines.empty() ? 0 : 3) << c.options[1];
    for (int line : {2, 3, 4}) {
      const bool kept = std::ranges::find(c.lines, line) != c.lines.end();
      // The newline ties the match to a position that ends its line; a table row has " |" after
      // the position.
      EXPECT_EQ(markdown.out.find("./src/a.rs:" + std::to_string(line) + "\n") != std::string::npos,
                kept)
          << c.options[1] << " line " << line;
    }
  }
}

TEST_F(BlameRun, UsageErrorsOfTheChoice) {
  // The first element spells out its type because the element type of the list cannot be deduced
  // from bare braces. The ages are an unknown unit, a missing number and a negative one.
  for (std::vector<std::string> args : {std::vector<std::string>{"--older-than", "5x"},
                                        {"--older-than", "d"},
                                        {"--older-than", "-1d"},
                                        {"--author", ""}}) {
    auto run = notesweep(args);
    // Status 2 is for wrong usage; a run that fails later, as outside a work tree, ends with 1.
    EXPECT_EQ(run.status, 2) << args[1];
  }
}

TEST_F(BlameRun, IgnoreRevsAndNoIgnoreRevs) {
  repo.write("src/a.rs", "fn a() {}\n// TODO:  first\n// FIXME: by bob\n");
  const std::string format = repo.commit("layout", "2022-01-01T00:00:00Z");
  // Written after the commit and not configured anywhere: the tool finds it by its name in the
  // work tree.
  repo.write(".git-blame-ignore-revs", format + "\n");
  // The commit of the TODO of line 2.
  auto commit_of_todo = [&](const std::vector<std::string>& args) {
    auto run = notesweep(args);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto report = nlohmann::json::parse(run.out);
    for (const auto& todo : report["todos"]) {
      if (todo["line"] == 2) return todo["blame"]["commit"].get<std::string>();
    }
    return run.out;
  };
  EXPECT_EQ(commit_of_todo({"--blame", "--format", "json", "src"}), first);
  EXPECT_EQ(commit_of_todo({"--blame", "--no-ignore-revs", "--format", "json", "src"}), format);
  // A file the configuration names instead, in place of GitHub's.
  repo.write("other-revs", "# none\n");
  repo.git("config blame.ignoreRevsFile other-revs");
  // The configured file lists no commit, so "layout" is blamed again although
  // .git-blame-ignore-revs still names it.
  EXPECT_EQ(commit_of_todo({"--blame", "--format", "json", "src"}), format);
}

TEST_F(BlameRun, OutsideAWorkTreeOrWithABrokenObjectNothingIsWritten) {
  const std::string outside = repo.temp() / "home";
  auto run = run_tool("notesweep", outside, {"--blame", "."});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("notesweep: --blame: not in a git work tree")) << run.err;
  EXPECT_EQ(run.out, "");
  // The report's default name, since this run gives no --output.
  EXPECT_FALSE(testing_support::exists(outside + "/TODO_RESOLUTION_REPORT.md"));

  // The first version of the file, which the walk reads to pass the line on.
  const std::string blob = repo.git("rev-parse " + first + ":src/a.rs").substr(0, 40);
  // A loose object lies under the first two digits of its id, with the other 38 as the file name.
  // Git makes such files read-only, hence the chmod before the overwrite.
  const std::string object = repo.path(".git/objects/" + blob.substr(0, 2) + "/" + blob.substr(2));
  ::chmod(object.c_str(), 0644);
  testing_support::write_file(object, "broken");
  auto broken = notesweep({"--blame", "--output", "report.md", "."});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("notesweep: --blame: " + blob + ": "), std::string::npos) << broken.err;
  EXPECT_FALSE(testing_support::exists(repo.path("report.md")));
}

TEST_F(BlameRun, AFileOfAnotherRepositoryIsBlamedInItsOwn) {
  // A repository inside the run's (as a submodule's checkout is) and one beside it.
  const auto make_repo = [&](const std::string& dir, const std::string& file,
                             const std::string& date) {
    // The environment prefix covers a single command, so it is part of the string and comes again
    // after "&&" below.
    const std::string git = repo.env(kBob, date) + " git -C " + testing_support::shell_quoted(dir);
    testing_support::make_dirs(dir);
    history_test::shell(git + " init -q");
    testing_support::write_file(dir + "/" + file.substr(0, file.find(' ')),
                                file.substr(file.find(' ') + 1));
    history_test::shell(git + " add -A && " + git + " commit -q -m other");
    return history_test::shell(git + " rev-parse HEAD").first.substr(0, 40);
  };
  const std::string inner =
      make_repo(repo.path("vendor/inner"), "lib.rs // TODO: inner\n", "2019-05-05T00:00:00Z");
  const std::string beside_dir = repo.temp() / "beside";
  const std::string beside =
      make_repo(beside_dir, "b.rs // FIXME: beside\n", "2018-04-04T00:00:00Z");

  auto run = notesweep({"--blame", "--format", "json", ".", beside_dir});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto report = nlohmann::json::parse(run.out);
  // Keyed by content because line numbers repeat between the files. The content is the text after
  // the keyword, so it starts with the colon.
  std::map<std::string, std::string> commit_of;
  for (const auto& todo : report["todos"]) {
    commit_of[todo["content"].get<std::string>()] = todo["blame"]["commit"];
  }
  EXPECT_EQ(commit_of[": inner"], inner);
  EXPECT_EQ(commit_of[": beside"], beside);
  EXPECT_EQ(commit_of[": first"], first);
}

TEST_F(BlameRun, AShallowCloneWarnsOnceNamingItsDepth) {
  // Commits the pending edit too, so the clone has all three markers.
  repo.git("add -A");
  repo.git("commit -q -m third", "Ada Lovelace <ada@example.org>", "2022-01-01T00:00:00Z");
  const std::string clone = repo.temp() / "clone";
  repo.git("clone -q --depth=1 file://" + repo.dir() + " " + clone);
  ASSERT_TRUE(repo.ok());
  auto run = run_tool("notesweep", clone, {"--blame", "--format", "json", "."});
  ASSERT_EQ(run.status, 0) << run.err;
  // First and last occurrence agree when there is one, but also when there is none; the next check
  // rules out the latter.
  EXPECT_EQ(run.err.find("shallow clone of depth 1"), run.err.rfind("shallow clone of depth 1"));
  EXPECT_NE(run.err.find("notesweep: warning: --blame: a shallow clone of depth 1"),
            std::string::npos)
      << run.err;
  const auto report = nlohmann::json::parse(run.out);
  // Without a marker the loop below would check nothing and pass.
  ASSERT_FALSE(report["todos"].empty());
  // The clone's single commit has no parent there, so every line ends at it as a boundary.
  for (const auto& todo : report["todos"]) EXPECT_TRUE(todo["blame"]["boundary"].get<bool>());
}

}  // namespace
