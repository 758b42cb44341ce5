// The files that put notesweep into CI and pre-commit, run for real against scratch
// repositories: docs/ci's workflows step by step, the pre-commit hooks through pre-commit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "history/scratch_repo.hpp"
#include "workspace.hpp"

namespace {

using history_test::ScratchRepo;
using nlohmann::json;
using testing_support::shell;
using testing_support::shell_quoted;

const std::string kSource = NOTESWEEP_SOURCE_DIR;

std::string tool_dir() {
  return std::filesystem::path(testing_support::tool_path("notesweep")).parent_path().string();
}

bool have(const std::string& command) { return shell(command + " >/dev/null 2>&1").second; }

// A repository cloned from an "origin" as a CI job clones it: the pull request's branch
// alone, one commit deep. The target branch holds two markers; the branch adds one of
// medium priority.
class Ci : public testing::Test {
 protected:
  void SetUp() override {
    if (!history_test::have_git()) GTEST_SKIP() << "git is not installed";
    if (!have("python3 -c 'import yaml'")) GTEST_SKIP() << "python3 with yaml is not installed";
    seed.write("src/lib.rs", "// TODO later\n// HACK around it\n");
    seed.commit("main", "2020-01-01T10:00:00+0000");
    seed.git("checkout -q -b feature");
    seed.write("src/lib.rs", "// TODO later\nfn f() {}\n// HACK around it\n// XXX optimize this\n");
    seed.commit("feature", "2020-01-02T10:00:00+0000");
    origin = seed.temp() / "origin.git";
    work = seed.temp() / "work";
    run("git clone -q --bare " + shell_quoted(seed.dir()) + " " + shell_quoted(origin));
    run("git clone -q --depth=1 --branch feature file://" + shell_quoted(origin) + " " +
        shell_quoted(work));
  }
  // A command with the scratch environment and notesweep on PATH.
  std::pair<std::string, bool> run(const std::string& command) const {
    return shell(seed.env() + " PATH=" + shell_quoted(tool_dir()) + ":\"$PATH\" " + command +
                 " 2>&1");
  }
  // The steps of a workflow file in the work tree; the steps' lines "<status> <name>".
  std::string steps(const std::string& kind, const std::string& file,
                    const std::string& variables) const {
    return run("python3 " + shell_quoted(kSource + "/tests/notesweep/cli/run_ci_steps.py") + " " +
               kind + " " + shell_quoted(kSource + "/docs/ci/" + file) + " " + shell_quoted(work) +
               " " + variables)
        .first;
  }
  ScratchRepo seed{"seed"};
  std::string origin, work;
};

TEST_F(Ci, TheGithubWorkflowUploadsTheLogAndGatesThePullRequest) {
  const std::string pull =
      steps("github", "github-code-scanning.yml", "EVENT=pull_request BASE_REF=main");
  EXPECT_NE(pull.find("0 Fetch the target branch's commit\n"), std::string::npos) << pull;
  EXPECT_NE(pull.find("0 Scan\n"), std::string::npos) << pull;
  // The gate fails on the one marker the branch adds, and names it alone.
  EXPECT_NE(pull.find("::warning file=src/lib.rs,line=4,title=XXX::optimize this\n"),
            std::string::npos)
      << pull;
  EXPECT_EQ(pull.find("later"), std::string::npos) << pull;
  EXPECT_TRUE(pull.ends_with("3 Gate on the markers the pull request adds\n")) << pull;
  const json log = json::parse(testing_support::read_file(work + "/notesweep.sarif"));
  std::map<std::string, int> states;
  for (const json& result : log.at("runs").at(0).at("results"))
    states[result.at("baselineState")]++;
  EXPECT_EQ(states, (std::map<std::string, int>{{"new", 1}, {"unchanged", 2}}));

  const std::string push = steps("github", "github-code-scanning.yml", "EVENT=push BASE_REF=");
  // A push uploads the whole log; no step of a pull request runs.
  EXPECT_TRUE(push.ends_with("TODO解决报告已保存到 notesweep.sarif\n0 Scan\n")) << push;
}

TEST_F(Ci, TheGithubWorkflowPassesTheValidator) {
  // Installed beforehand where it can be (scripts/install-deps --ci); never at test time.
  const std::string cached = std::string(std::getenv("HOME") ? std::getenv("HOME") : "") +
                             "/.cache/notesweep-ci/node_modules/.bin/action-validator";
  std::string validator = "action-validator";
  if (!have("command -v action-validator")) validator = cached;
  if (!have("test -x " + shell_quoted(validator))) {
    GTEST_SKIP() << "npm's @action-validator/cli is not installed (scripts/install-deps --ci)";
  }
  auto [out, ok] = shell(shell_quoted(validator) + " " +
                         shell_quoted(kSource + "/docs/ci/github-code-scanning.yml") + " 2>&1");
  EXPECT_TRUE(ok) << out;
}

TEST_F(Ci, TheGitlabJobWritesTheCodeQualityReport) {
  const std::string merge_request =
      steps("gitlab", "gitlab-code-quality.yml", "CI_MERGE_REQUEST_TARGET_BRANCH_NAME=main");
  // The report of the new marker, then the gate that fails on it.
  EXPECT_TRUE(merge_request.ends_with("3 notesweep\n")) << merge_request;
  const json report =
      json::parse(testing_support::read_file(work + "/gl-code-quality-report.json"));
  ASSERT_EQ(report.size(), 1u) << report;
  EXPECT_EQ(report[0].at("location"),
            json::parse(R"({"path": "src/lib.rs", "lines": {"begin": 4}})"));
  EXPECT_EQ(report[0].at("severity"), "major");

  const std::string branch =
      steps("gitlab", "gitlab-code-quality.yml", "CI_MERGE_REQUEST_TARGET_BRANCH_NAME=");
  EXPECT_TRUE(branch.ends_with("TODO解决报告已保存到 gl-code-quality-report.json\n0 notesweep\n"))
      << branch;
  EXPECT_EQ(json::parse(testing_support::read_file(work + "/gl-code-quality-report.json")).size(),
            3u);
}

TEST_F(Ci, ThePreCommitHooksRunOnTheStagedFiles) {
  if (!have("pre-commit --version"))
    GTEST_SKIP() << "pre-commit is not installed (scripts/install-deps --ci)";
  // The hooks come from a repository of their own, as pre-commit fetches them.
  ScratchRepo hooks("hooks");
  hooks.write(".pre-commit-hooks.yaml",
              testing_support::read_file(kSource + "/.pre-commit-hooks.yaml"));
  const std::string rev = hooks.commit("hooks", "2020-01-01T10:00:00+0000");
  ScratchRepo user("user");
  user.write(".pre-commit-config.yaml",
             "repos:\n  - repo: " + hooks.dir() + "\n    rev: " + rev +
                 "\n    hooks:\n      - id: notesweep\n      - id: notesweep-gate\n");
  user.write("tool.py", "# TODO(#7) tidy the loop\n");
  user.write("untouched.rs", "// FIXME urgent but not staged\n");
  user.git("add .pre-commit-config.yaml tool.py");
  const std::string pre_commit = "env PRE_COMMIT_HOME=" + shell_quoted(user.temp() / "cache") +
                                 " pre-commit run --color=never";
  auto [listed, passed] =
      shell(user.env() + " PATH=" + shell_quoted(tool_dir()) + ":\"$PATH\" " + "sh -c 'cd " +
            shell_quoted(user.dir()) + " && " + pre_commit + "' 2>&1");
  EXPECT_TRUE(passed) << listed;
  EXPECT_NE(listed.find("tool.py:1:3: "), std::string::npos) << listed;
  EXPECT_EQ(listed.find("untouched"), std::string::npos) << listed;

  user.write("tool.py", "# TODO(#7) tidy the loop\n# FIXME urgent: the race\n");
  user.git("add tool.py");
  auto [gated, gate_passed] =
      shell(user.env() + " PATH=" + shell_quoted(tool_dir()) + ":\"$PATH\" " + "sh -c 'cd " +
            shell_quoted(user.dir()) + " && " + pre_commit + "' 2>&1");
  EXPECT_FALSE(gate_passed) << gated;
  EXPECT_NE(gated.find("tool.py:2:3: "), std::string::npos) << gated;
}

}  // namespace
