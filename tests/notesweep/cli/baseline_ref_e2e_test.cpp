// --baseline-ref: the scan of a revision's tree as the baseline, against the same scan made
// from a checkout of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/scratch_repo.hpp"
#include "workspace.hpp"

namespace {

using history_test::ScratchRepo;
using nlohmann::json;
using testing_support::run_tool;
using testing_support::RunResult;

// Each marker's path, line and state, and the counts.
json states(const std::string& out) {
  const json report = json::parse(out);
  json result = {{"counts", report.at("statistics").at("baseline")}, {"todos", json::array()}};
  for (const json& todo : report.at("todos")) {
    result["todos"].push_back({todo.at("path"), todo.at("line"), todo.at("baseline")});
  }
  return result;
}

class BaselineRef : public testing::Test {
 protected:
  void SetUp() override {
    if (!history_test::have_git()) GTEST_SKIP() << "git is not installed";
    ScratchRepo sub("sub");
    sub.write("s.rs", "// TODO in the submodule\n");
    sub.commit("sub", "2020-01-01T10:00:00+0000");
    repo.write("src/a.rs", "// TODO one\nfn f() {}\n// FIXME two urgent\n");
    repo.write("src/b.rs", "// HACK moved along\n// TODO(#4) kept\n");
    repo.write("src/gone.rs", "// BUG resolved by deleting\n");
    repo.write("ignored/i.rs", "// TODO ignored at the revision\n");
    repo.write(".gitignore", "ignored/\n");
    repo.write("docs/n.md", "// XXX in markdown\n");
    const std::string added = repo.git("-c protocol.file.allow=always submodule add -q " +
                                       testing_support::shell_quoted(sub.dir()) + " sub");
    ASSERT_TRUE(repo.ok()) << added;
    ASSERT_TRUE(testing_support::exists(repo.path("sub/s.rs")));
    base = repo.commit("base", "2020-01-02T10:00:00+0000");
    // Committed: a rename and a deletion; then in the work tree, an edit.
    repo.git("mv src/b.rs src/c.rs");
    repo.git("rm -q src/gone.rs");
    repo.commit("change", "2020-01-03T10:00:00+0000");
    repo.write("src/a.rs",
               "// TODO one\n// TODO one\nfn f() {}\n// FIXME two urgent\n// BUG new\n");
    repo.write(".gitignore", "");
  }

  RunResult in_repo(const std::vector<std::string>& args) const {
    return run_tool("notesweep", repo.dir(), args);
  }

  ScratchRepo repo;
  std::string base;
};

TEST_F(BaselineRef, IsTheBaselineACheckoutOfTheRevisionGives) {
  const std::string checkout = repo.temp() / "checkout";
  repo.git("worktree add -q --detach " + testing_support::shell_quoted(checkout) + " " + base);
  ASSERT_TRUE(repo.ok());
  // What the scan of the revision's files gives, made where they are checked out.
  const std::string sarif = repo.temp() / "base.sarif";
  ASSERT_EQ(
      run_tool("notesweep", checkout, {"--gitignore", "--format=sarif", "--output=" + sarif, "."})
          .status,
      0);
  const auto before = testing_support::snapshot(repo.dir());
  const RunResult from_file = in_repo({"--gitignore", "--baseline=" + sarif, "--format=json", "."});
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  for (const std::string jobs : {"-j1", "-j4"}) {
    const RunResult from_ref =
        in_repo({"--gitignore", "--baseline-ref=" + base, "--format=json", jobs, "."});
    ASSERT_EQ(from_ref.status, 0) << from_ref.err;
    EXPECT_EQ(states(from_ref.out), states(from_file.out)) << jobs;
    EXPECT_EQ(from_ref.err.find("warning"), std::string::npos) << from_ref.err;
  }
  // The rename keeps its markers, the deleted file's is resolved; the added twin, the file
  // the revision ignored and the submodule's marker (a revision's submodule is not entered,
  // a checkout's not filled) are new.
  const json expected = json::parse(R"({"new": 4, "unchanged": 5, "resolved": 1})");
  EXPECT_EQ(states(from_file.out).at("counts"), expected) << from_file.out;
  // Neither the work tree nor the index was touched.
  EXPECT_EQ(testing_support::snapshot(repo.dir()), before);
  // Every form is the same for any number of threads.
  for (const std::string format : {"sarif", "github", "gitlab", "markdown"}) {
    const std::vector<std::string> args = {"--baseline-ref", "HEAD~1", "--format=" + format,
                                           "--output=-", "."};
    std::vector<std::string> threads = args;
    threads.push_back("-j4");
    const RunResult one = in_repo(args), four = in_repo(threads);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, four.out) << format;
  }
}

// A file whose status the index no longer vouches for is compared with the revision's bytes:
// rewritten as it was, it is unchanged; of the same size but other bytes, it is not.
TEST_F(BaselineRef, AFileTheIndexNoLongerVouchesForIsComparedByItsBytes) {
  const std::string checkout = repo.temp() / "checkout";
  repo.git("worktree add -q --detach " + testing_support::shell_quoted(checkout) + " HEAD");
  ASSERT_TRUE(repo.ok());
  const std::string sarif = repo.temp() / "head.sarif";
  ASSERT_EQ(run_tool("notesweep", checkout, {"--format=sarif", "--output=" + sarif, "."}).status,
            0);
  repo.write("src/c.rs", "// HACK moved along\n// TODO(#4) kept\n");
  repo.write("docs/n.md", "// XXX in markdowM\n");
  const RunResult from_file = in_repo({"--baseline=" + sarif, "--format=json", "."});
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  for (const std::string jobs : {"-j1", "-j4"}) {
    const RunResult from_ref = in_repo({"--baseline-ref=HEAD", "--format=json", jobs, "."});
    ASSERT_EQ(from_ref.status, 0) << from_ref.err;
    EXPECT_EQ(states(from_ref.out), states(from_file.out)) << jobs;
  }
  EXPECT_EQ(states(from_file.out).at("counts").at("resolved"), 1) << from_file.out;
}

TEST_F(BaselineRef, ARevisionTheCloneLacksSaysWhatToFetch) {
  const std::string shallow = repo.temp() / "shallow";
  auto [out, ok] = testing_support::shell(repo.env() + " git clone -q --depth=1 file://" +
                                          testing_support::shell_quoted(repo.dir()) + " " +
                                          testing_support::shell_quoted(shallow) + " 2>&1");
  ASSERT_TRUE(ok) << out;
  struct Case {
    std::string dir;
    std::string ref;
    std::string reason;
  };
  const Case cases[] = {
      {shallow, "HEAD~1",
       "names no commit of this shallow clone; fetch it first: git fetch --deepen=1"},
      {shallow, "origin/feature",
       "names no commit of this shallow clone; fetch it first: git fetch --depth=1 origin feature"},
      {repo.dir(), "no-such-branch", "names no commit of this repository"},
      {repo.temp() / "home", "HEAD", "not in a git work tree"},
  };
  for (const Case& c : cases) {
    const auto before = testing_support::snapshot(c.dir);
    const RunResult run =
        run_tool("notesweep", c.dir, {"--baseline-ref", c.ref, "--output=x.md", "."});
    EXPECT_EQ(run.status, 1) << c.ref;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "notesweep: " + c.ref + ": " + c.reason + "\n");
    EXPECT_EQ(testing_support::snapshot(c.dir), before);
  }
  // What the shallow clone holds serves.
  const RunResult there =
      run_tool("notesweep", shallow, {"--baseline-ref=origin/main", "--format=json", "."});
  EXPECT_EQ(there.status, 0) << there.err;
  EXPECT_EQ(json::parse(there.out).at("statistics").at("baseline").at("new"), 0);
  const RunResult both = in_repo({"--baseline=x", "--baseline-ref=HEAD"});
  EXPECT_EQ(both.status, 2);
}

}  // namespace

// The work tree's own rules (info/exclude) hold at the revision too: a file the run passes
// over is none of the baseline's either, so its markers are not resolved.
TEST_F(BaselineRef, TheWorkTreesExcludeFileHoldsAtTheRevision) {
  repo.write(".git/info/exclude", "src/a.rs\n");
  const RunResult run = in_repo({"--gitignore", "--baseline-ref=" + base, "--format=json", "."});
  ASSERT_EQ(run.status, 0) << run.err;
  const json got = states(run.out);
  EXPECT_EQ(got.at("counts").at("resolved"), 1) << run.out;
  for (const json& todo : got.at("todos"))
    EXPECT_EQ(todo.at(0).get<std::string>().find("a.rs"), std::string::npos) << todo;
}
