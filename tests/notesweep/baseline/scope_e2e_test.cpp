// A baseline that fits the run or is refused: the scope a report records, the paths from the
// work tree's top from any working directory, renames, equal markers, standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/scratch_repo.hpp"
#include "workspace.hpp"

namespace {

using history_test::ScratchRepo;
using history_test::shell;
using nlohmann::json;
using testing_support::run_tool;
using testing_support::RunResult;
using testing_support::shell_quoted;

struct Counts {
  int fresh, unchanged, resolved;
  friend bool operator==(const Counts&, const Counts&) = default;
  friend void PrintTo(const Counts& c, std::ostream* os) {
    *os << "{new " << c.fresh << ", unchanged " << c.unchanged << ", resolved " << c.resolved
        << "}";
  }
};

Counts counts_of(const RunResult& run) {
  const json stats = json::parse(run.out).at("statistics").at("baseline");
  return {stats.at("new"), stats.at("unchanged"), stats.at("resolved")};
}

// A repository of two crates and a script: 3 markers in tokio, 2 in other, 1 in Python
// (found with --type python only).
class Scope : public testing::Test {
 protected:
  Scope() {
    if (!history_test::have_git()) return;
    repo.write("tokio/src/a.rs", "// TODO one\nfn f() {}\n// FIXME two\n// HACK three\n");
    repo.write("other/b.rs", "// TODO four\n// BUG five\n");
    repo.write("tools/run.py", "# TODO six\n");
    repo.commit("first", "2020-01-01T12:00:00+0000");
  }
  void SetUp() override {
    if (!history_test::have_git()) GTEST_SKIP() << "git is not installed";
  }
  RunResult in(const std::string& dir, const std::vector<std::string>& args) const {
    return run_tool("notesweep", dir, args);
  }
  // A report made at the top of the repository with `args`, kept outside it.
  std::string base(const std::string& format, const std::vector<std::string>& args) const {
    const std::string path = repo.temp() / ("base." + format);
    std::vector<std::string> all = {"--format=" + format, "--output=" + path};
    all.insert(all.end(), args.begin(), args.end());
    EXPECT_EQ(in(repo.dir(), all).status, 0);
    return path;
  }
  ScratchRepo repo;
};

TEST_F(Scope, EveryWorkingDirectoryAndPathMatchesByThePathFromTheTop) {
  struct Case {
    std::string what;
    std::string format;  // of the baseline, made at the top with PATH .
    std::string cwd;     // relative to the repository; "/" for outside it
    std::vector<std::string> paths;
    Counts expected;
  };
  const Case cases[] = {
      {"the top", "sarif", "", {"."}, {0, 5, 0}},
      // The other crate's markers lie outside the run: neither resolved nor counted.
      {"a subdirectory", "sarif", "tokio", {"."}, {0, 3, 0}},
      {"a PATH", "sarif", "", {"tokio"}, {0, 3, 0}},
      {"a file as PATH", "json", "", {"tokio/src/a.rs"}, {0, 3, 0}},
      {"outside the repository", "sarif", "/", {"repo"}, {0, 5, 0}},
      {"JSON from a subdirectory", "json", "tokio/src", {"."}, {0, 3, 0}},
      {"JSON outside the repository", "json", "/", {"repo/other"}, {0, 2, 0}},
  };
  for (const Case& c : cases) {
    const std::string baseline = base(c.format, {"."});
    const std::string cwd = c.cwd == "/" ? repo.temp().path() : repo.path(c.cwd);
    std::vector<std::string> args = {"--baseline=" + baseline, "--format=json"};
    args.insert(args.end(), c.paths.begin(), c.paths.end());
    const RunResult run = in(cwd, args);
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_EQ(counts_of(run), c.expected) << c.what;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << c.what << ": " << run.err;
  }
}

TEST_F(Scope, TypesWordsAndAWiderRunAreTold) {
  struct Case {
    std::string what;
    std::vector<std::string> baseline;  // its options, at the top
    std::vector<std::string> run;
    Counts expected;
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      // The Python marker lies outside the plain run: not resolved.
      {"--type all, then a plain run", {"--type=all", "."}, {"."}, {0, 5, 0}, ""},
      {"a plain baseline, then --type all",
       {"."},
       {"--type=all", "."},
       {1, 5, 0},
       "covers less than this run (types c, cpp, "},
      {"a PATH, then the whole tree", {"tokio"}, {"."}, {2, 3, 0}, "(PATH .)"},
      {"a marker word more", {"."}, {"--marker=NOTE", "."}, {0, 5, 0}, "(marker NOTE)"},
  };
  for (const Case& c : cases) {
    const std::string baseline = base("sarif", c.baseline);
    std::vector<std::string> args = {"--baseline=" + baseline, "--format=json"};
    args.insert(args.end(), c.run.begin(), c.run.end());
    const RunResult run = in(repo.dir(), args);
    ASSERT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_EQ(counts_of(run), c.expected) << c.what;
    if (c.warning.empty()) {
      EXPECT_EQ(run.err.find("warning"), std::string::npos) << c.what << ": " << run.err;
    } else {
      EXPECT_NE(run.err.find("notesweep: warning: " + baseline + ": "), std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find(c.warning), std::string::npos) << c.what << ": " << run.err;
    }
  }
}

TEST_F(Scope, AReportOfAnotherRepositoryOrWithoutARunIsRefused) {
  const std::string sarif = base("sarif", {"."});
  const std::string here = repo.git("rev-list --max-parents=0 HEAD").substr(0, 7);
  ScratchRepo other("other-repo");
  other.write("x.rs", "// TODO x\n");
  other.commit("other", "2021-01-01T12:00:00+0000");
  const std::string there = other.git("rev-list --max-parents=0 HEAD").substr(0, 7);
  const std::string empty_log = repo.temp() / "empty.sarif";
  testing_support::write_file(empty_log, R"({"version":"2.1.0","runs":[]})");
  struct Case {
    std::string baseline;
    std::string reason;
  };
  const Case cases[] = {
      {sarif, "made in another repository (root commit " + here + ", here " + there + ")"},
      {empty_log, "a SARIF log without a run"},
  };
  for (const Case& c : cases) {
    const auto before = testing_support::snapshot(other.dir());
    for (const std::string format : {"markdown", "sarif"}) {
      const RunResult run = in(other.dir(), {"--baseline=" + c.baseline, "--format=" + format,
                                             "--output=notes.out", "."});
      EXPECT_EQ(run.status, 1) << format;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "notesweep: " + c.baseline + ": " + c.reason + "\n");
    }
    EXPECT_EQ(testing_support::snapshot(other.dir()), before);
  }
}

TEST_F(Scope, TheReportsRecordTheWorkTreeWithoutTheOriginsCredentials) {
  repo.git("remote add origin https://ada:s3cret@example.org/vm/tools.git");
  const json log =
      json::parse(testing_support::read_file(base("sarif", {"tokio", "--marker=NOTE"})));
  const json& run = log.at("runs").at(0);
  const std::string root = repo.git("rev-list --max-parents=0 HEAD").substr(0, 40);
  const std::string head = repo.head();
  EXPECT_EQ(
      run.at("versionControlProvenance"),
      json::parse(R"([{"repositoryUri": "https://example.org/vm/tools.git", "revisionId": ")" +
                  head + R"(", "mappedTo": {"uriBaseId": "SRCROOT"}}])"));
  EXPECT_EQ(
      run.at("properties").at("scope"),
      json::parse(R"({"workTree": "git", "rootCommit": ")" + root + R"(", "commit": ")" + head +
                  R"(", "repository": "https://example.org/vm/tools.git", "paths": ["tokio"],
                        "types": [], "markers": ["NOTE"]})"));
  const json report = json::parse(testing_support::read_file(base("json", {"--type=python", "."})));
  EXPECT_EQ(report.at("scope").at("root_commit"), root);
  EXPECT_EQ(report.at("scope").at("types"), json::parse(R"(["python"])"));
  EXPECT_EQ(report.at("todos").at(0).at("path"), "tools/run.py");
}

TEST_F(Scope, AFilePathInAWorkTreeIsInAWorkTreeForGitignore) {
  const std::string outside = repo.temp() / "loose.rs";
  testing_support::write_file(outside, "// TODO loose\n");
  struct Case {
    std::string path;
    bool warned;
  };
  for (const Case& c : {Case{"tokio/src/a.rs", false}, Case{"tokio", false}, Case{outside, true}}) {
    const RunResult run = in(repo.dir(), {"--gitignore", "--output=-", c.path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("no git work tree") != std::string::npos, c.warned) << c.path << run.err;
  }
}

TEST_F(Scope, EarlierReportsAByteOrderMarkAndStandardInputAreTaken) {
  const std::string sarif = base("sarif", {"."});
  json log = json::parse(testing_support::read_file(sarif));
  log["runs"][0].erase("properties");
  const std::string old = repo.temp() / "old.sarif";
  testing_support::write_file(old, log.dump(2));
  const std::string marked = repo.temp() / "marked.sarif";
  testing_support::write_file(marked, "\xEF\xBB\xBF" + testing_support::read_file(sarif));

  const RunResult earlier = in(repo.dir(), {"--baseline=" + old, "--format=json", "."});
  EXPECT_EQ(counts_of(earlier), (Counts{0, 5, 0}));
  EXPECT_NE(earlier.err.find("\nnotesweep: warning: " + old +
                             ": records no scope (a report of an earlier version); taken as "
                             "this run's\n"),
            std::string::npos)
      << earlier.err;
  EXPECT_EQ(counts_of(in(repo.dir(), {"--baseline=" + marked, "--format=json", "."})),
            (Counts{0, 5, 0}));

  // A pipe and a process substitution.
  const std::string tool = testing_support::tool_path("notesweep");
  for (const std::string& command :
       {"cat " + shell_quoted(sarif) + " | " + shell_quoted(tool) +
            " --baseline - --format=json . 2>/dev/null",
        "bash -c " + shell_quoted(shell_quoted(tool) + " --baseline <(cat " + shell_quoted(sarif) +
                                  ") --format=json . 2>/dev/null")}) {
    auto [out, ok] = shell("cd " + shell_quoted(repo.dir()) + " && " + command);
    ASSERT_TRUE(ok) << command;
    EXPECT_EQ(counts_of(RunResult{out, "", 0}), (Counts{0, 5, 0})) << command;
  }
}

TEST_F(Scope, ARenamedFileKeepsItsMarkersAndAnAddedTwinIsTheNewOne) {
  const std::string sarif = base("sarif", {"."});
  const std::string json_base = base("json", {"."});
  repo.git("mv other/b.rs other/c.rs");
  // A marker equal to one below it, added above it: the new one is the one added.
  repo.write("tokio/src/a.rs",
             "// HACK three\n// TODO one\nfn f() {}\n// FIXME two\n// HACK three\n");
  for (const std::string& baseline : {sarif, json_base}) {
    const RunResult run = in(repo.dir(), {"--baseline=" + baseline, "--format=json", "."});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(counts_of(run), (Counts{1, 5, 0})) << baseline;
    const json report = json::parse(run.out);
    for (const json& todo : report.at("todos")) {
      const bool added = todo.at("path") == "tokio/src/a.rs" && todo.at("line") == 1;
      EXPECT_EQ(todo.at("baseline"), added ? "new" : "unchanged") << todo.dump();
    }
  }
}

}  // namespace
