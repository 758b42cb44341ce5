// git's configuration as git reads it, value for value against git config: its files, the
// command line's variables and the shapes of includes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "git_env.hpp"
#include "golden.hpp"
#include "ignore/git_rules.hpp"
#include "ignore/ignore_rules.hpp"
#include "shell.hpp"
#include "workspace.hpp"

namespace {

using git_env::Env;
using git_env::git_command;
using git_env::rooted;
using git_env::set_environment;
using testing_support::have_git;
using testing_support::run_shell;
using testing_support::run_tool;
using testing_support::shell;
using testing_support::shell_quoted;
using testing_support::TempDir;
using testing_support::write_file;

// ---------------------------------------------------------------------------------------
// The configuration, value for value against `git config --get`.

struct ConfigCase {
  // Shown with a failure, since all the cases run in one test.
  std::string name;
  // Written in this order. Text for the repository's own config file is added to what git init put
  // there, and the other files are made whole.
  std::vector<std::pair<std::string, std::string>> files;  // "@" is the root, in names too
  // Laid over the test's defaults, a HOME in the root and no system file, so a case names only
  // what it changes.
  Env env;                                                 // "@" is the root
  // The branch needs no commit: onbranch: goes by the name in HEAD alone.
  std::string head = "main";                               // the branch HEAD names
};

// No expected value stands here, as each case is put to git when the test runs. A relative include
// counts from the file that holds it, so "../../one" in repo/.git/config is the file "one" in the
// root. The chains of ten and of eleven includes lie on either side of the depth git follows, and
// the files that include themselves run into the same limit.
const ConfigCase kConfigCases[] = {
    {"repository file", {{"repo/.git/config", "[core]\n\texcludesFile = a\n"}}, {}},
    {"quotes, escapes and comments",
     {{"repo/.git/config", "[core]\n  excludesfile = \" x  y\"  z\\t\\\\ ; c\n"}},
     {}},
    {"case of section and name, a key on the header line",
     {{"repo/.git/config", "[CORE] ExcludesFile=b # c\n"}},
     {}},
    {"continued line and inner blanks",
     {{"repo/.git/config", "[core]\nexcludesfile = a\\\n  b\tc\n"}},
     {}},
    {"the repository's over the global",
     {{"home/.gitconfig", "[core]\nexcludesfile = g\n"},
      {"repo/.git/config", "[core]\nexcludesfile = r\n"}},
     {}},
    {"the home file over the XDG one",
     {{"home/.config/git/config", "[core]\nexcludesfile = x\n"},
      {"home/.gitconfig", "[core]\nexcludesfile = h\n"}},
     {}},
    {"XDG_CONFIG_HOME",
     {{"xdg/git/config", "[core]\nexcludesfile = x\n"}},
     {{"XDG_CONFIG_HOME", "@/xdg"}}},
    {"include.path relative to the including file",
     {{"home/.gitconfig", "[include]\npath = conf/inc\n"},
      {"home/conf/inc", "[core]\nexcludesfile = included\n"}},
     {}},
    {"include.path from home, then a later value",
     {{"home/.gitconfig", "[include]\npath = ~/inc\n[core]\nexcludesfile = after\n"},
      {"home/inc", "[core]\nexcludesfile = included\n"}},
     {}},
    {"an include inside an include",
     {{"repo/.git/config", "[include]\npath = ../../one\n"},
      {"one", "[include]\npath = two\n"},
      {"two", "[core]\nexcludesfile = deep\n"}},
     {}},
    {"includeIf gitdir: that matches",
     {{"home/.gitconfig", "[includeIf \"gitdir:@/repo/\"]\npath = ~/work\n"},
      {"home/work", "[core]\nexcludesfile = work\n"}},
     {}},
    {"includeIf gitdir: a relative pattern",
     {{"home/.gitconfig", "[includeIf \"gitdir:repo/\"]\npath = ~/work\n"},
      {"home/work", "[core]\nexcludesfile = work\n"}},
     {}},
    {"includeIf gitdir: that does not match",
     {{"home/.gitconfig", "[includeIf \"gitdir:@/other/\"]\npath = ~/work\n"},
      {"home/work", "[core]\nexcludesfile = work\n"}},
     {}},
    {"includeIf gitdir: is case-sensitive",
     {{"home/.gitconfig", "[includeIf \"gitdir:@/REPO/\"]\npath = ~/work\n"},
      {"home/work", "[core]\nexcludesfile = work\n"}},
     {}},
    {"includeIf gitdir/i: is not",
     {{"home/.gitconfig", "[includeIf \"gitdir/i:@/REPO/\"]\npath = ~/work\n"},
      {"home/work", "[core]\nexcludesfile = work\n"}},
     {}},
    {"includeIf onbranch: on the branch",
     {{"repo/.git/config", "[includeIf \"onbranch:ma*\"]\npath = ../../branch\n"},
      {"branch", "[core]\nexcludesfile = on-main\n"}},
     {}},
    {"includeIf onbranch: on another",
     {{"repo/.git/config", "[includeIf \"onbranch:feature/\"]\npath = ../../branch\n"},
      {"branch", "[core]\nexcludesfile = on-feature\n"}},
     {},
     "feature/x"},
    {"GIT_CONFIG_GLOBAL replaces the home files",
     {{"home/.gitconfig", "[core]\nexcludesfile = h\nignorecase = true\n"},
      {"global", "[core]\nexcludesfile = g\n"}},
     {{"GIT_CONFIG_GLOBAL", "@/global"}}},
    {"GIT_CONFIG_SYSTEM, under the global",
     {{"system", "[core]\nexcludesfile = s\nignorecase = yes\n"}},
     {{"GIT_CONFIG_SYSTEM", "@/system"}, {"GIT_CONFIG_NOSYSTEM", "0"}}},
    {"GIT_CONFIG_NOSYSTEM",
     {{"system", "[core]\nexcludesfile = s\n"}},
     {{"GIT_CONFIG_SYSTEM", "@/system"}, {"GIT_CONFIG_NOSYSTEM", "true"}}},
    {"ignorecase without a value", {{"repo/.git/config", "[core]\n\tignorecase\n"}}, {}},
    {"ignorecase off after on",
     {{"home/.gitconfig", "[core]\nignorecase = on\n"},
      {"repo/.git/config", "[core]\nignorecase = 0\n"}},
     {}},
    {"a subsection of another section",
     {{"repo/.git/config", "[core \"x\"]\nexcludesfile = no\n"}},
     {}},
    {"a byte-order mark and carriage returns",
     {{"home/.gitconfig", "\xEF\xBB\xBF[core]\r\nexcludesfile = bom\r\n"}},
     {}},
    {"GIT_CONFIG_COUNT's pairs over the files",
     {{"repo/.git/config", "[core]\nexcludesfile = r\n"}},
     {{"GIT_CONFIG_COUNT", "2"},
      {"GIT_CONFIG_KEY_0", "core.excludesFile"},
      {"GIT_CONFIG_VALUE_0", "c0"},
      {"GIT_CONFIG_KEY_1", "Core.IgnoreCase"},
      {"GIT_CONFIG_VALUE_1", "yes"}}},
    {"GIT_CONFIG_PARAMETERS as git -c hands them on, after GIT_CONFIG_COUNT's",
     {{"repo/.git/config", "[core]\nexcludesfile = r\n"}},
     {{"GIT_CONFIG_COUNT", "1"},
      {"GIT_CONFIG_KEY_0", "core.excludesFile"},
      {"GIT_CONFIG_VALUE_0", "c0"},
      {"GIT_CONFIG_PARAMETERS", "'core.excludesfile'='p '\\''q' 'core.ignorecase'"}}},
    {"GIT_CONFIG_PARAMETERS in the old 'key=value' form",
     {{"repo/.git/config", "[core]\nexcludesfile = r\n"}},
     {{"GIT_CONFIG_PARAMETERS", "'core.excludesFile=old'"}}},
    {"an absolute include from the command line",
     {{"inc", "[core]\nexcludesfile = from-inc\n"}},
     {{"GIT_CONFIG_PARAMETERS", "'include.path=@/inc'"}}},
    {"a file that includes itself four times on one line of includes",
     {{"home/.gitconfig",
       "[include]\npath = .gitconfig\npath = .gitconfig\npath = .gitconfig\n"
       "path = .gitconfig\n[core]\nexcludesfile = x\n"}},
     {}},
    {"a cycle of two files",
     {{"home/.gitconfig", "[include]\npath = b\n"},
      {"home/b", "[include]\npath = .gitconfig\n[core]\nexcludesfile = b\n"}},
     {}},
    {"includes ten deep",
     {{"home/.gitconfig", "[include]\npath = 1\n"},
      {"home/1", "[include]\npath = 2\n"},
      {"home/2", "[include]\npath = 3\n"},
      {"home/3", "[include]\npath = 4\n"},
      {"home/4", "[include]\npath = 5\n"},
      {"home/5", "[include]\npath = 6\n"},
      {"home/6", "[include]\npath = 7\n"},
      {"home/7", "[include]\npath = 8\n"},
      {"home/8", "[include]\npath = 9\n"},
      {"home/9", "[include]\npath = 10\n"},
      {"home/10", "[core]\nexcludesfile = deep\n"}},
     {}},
    {"includes eleven deep",
     {{"home/.gitconfig", "[include]\npath = 1\n"},
      {"home/1", "[include]\npath = 2\n"},
      {"home/2", "[include]\npath = 3\n"},
      {"home/3", "[include]\npath = 4\n"},
      {"home/4", "[include]\npath = 5\n"},
      {"home/5", "[include]\npath = 6\n"},
      {"home/6", "[include]\npath = 7\n"},
      {"home/7", "[include]\npath = 8\n"},
      {"home/8", "[include]\npath = 9\n"},
      {"home/9", "[include]\npath = 10\n"},
      {"home/10", "[include]\npath = 11\n"},
      {"home/11", "[core]\nexcludesfile = deep\n"}},
     {}},
    {"an include that is not there, many times over",
     {{"home/.gitconfig", "[include]\npath = gone\npath = gone\n[core]\nexcludesfile = h\n"}},
     {}},
    {"includeIf hasconfig:remote.*.url: that matches",
     {{"repo/.git/config", "[remote \"origin\"]\nurl = https://example.com/team/x.git\n"},
      {"home/.gitconfig",
       "[includeIf \"hasconfig:remote.*.url:https://example.com/**\"]\n"
       "path = ~/team\n"},
      {"home/team", "[core]\nexcludesfile = team\n"}},
     {}},
    {"includeIf hasconfig:remote.*.url: that does not",
     {{"repo/.git/config", "[remote \"origin\"]\nurl = https://example.org/x.git\n"},
      {"home/.gitconfig",
       "[includeIf \"hasconfig:remote.*.url:https://example.com/**\"]\n"
       "path = ~/team\n"},
      {"home/team", "[core]\nexcludesfile = team\n"}},
     {}},
};

TEST(GitConfig, GivesWhatGitConfigGetGives) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  for (const ConfigCase& c : kConfigCases) {
    // A fresh root for each case, so no file of one case can be read in the next.
    TempDir root;
    const std::string repo = root / "repo";
    // Run before the case's files are written, because the text for repo/.git/config is added to
    // the file this makes.
    ASSERT_TRUE(shell("git init -q " + shell_quoted(repo)).second);
    // Points HEAD at the case's branch whatever default name git init would choose, so the
    // onbranch: cases do not hang on the machine's settings.
    ASSERT_TRUE(
        shell("git -C " + shell_quoted(repo) + " symbolic-ref HEAD refs/heads/" + c.head).second);
    // Keeps the machine's own configuration out: the home files are looked for below the root, and
    // the system file is off unless the case turns it on.
    Env env = {{"HOME", root / "home"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
    for (const auto& [name, value] : c.env) {
      // Takes the default out before the case's value goes in, so each name stands once. The
      // GIT_CONFIG_SYSTEM case replaces "1" with "0" this way. The new value has "@" turned into
      // the root, so "@/system" is a full path.
      std::erase_if(env, [&](const auto& row) { return row.first == name; });
      env.emplace_back(name, rooted(value, root.path()));
    }
    for (const auto& [path, text] : c.files) {
      // The names are rooted as well as the texts, as the struct allows "@" in both.
      const std::string file = root / rooted(path, root.path());
      if (path.starts_with("repo/.git/config")) {
        // Beside what git init wrote.
        write_file(file, testing_support::read_file(file) + rooted(text, root.path()));
      } else {
        write_file(file, rooted(text, root.path()));
      }
    }
    // Has to come before of_process() below, which takes the variables from this process. Git gets
    // the same list on its command line, so both sides see one environment.
    set_environment(env);
    const notesweep::GitEnvironment environment = notesweep::GitEnvironment::of_process();
    std::string buffer;
    // The canonical path is used because the temporary directory may itself be reached through a
    // link.
    const auto found = notesweep::repository_at(std::filesystem::canonical(repo).string(), buffer);
    ASSERT_TRUE(found) << c.name;

    // Git's exit status tells three outcomes apart: 0 with the value printed, 1 when the key is
    // not set, 128 when it gives up on the configuration, as with includes nested too deep.
    const auto git = run_shell(git_command(env, repo, "config --get core.excludesfile"));
    const auto read = notesweep::config_get(*found, environment, "core.excludesfile");
    // What git refuses to read is an error.
    EXPECT_EQ(!read, git.status == 128) << c.name;
    // After a refusal there is no value to compare. It also has to leave before the second setting
    // is read, since that result is used without a check.
    if (!read || git.status == 128) continue;
    const auto& value = *read;
    const auto& [excludes, set] = std::pair{git.out, git.status == 0};
    // Set or not set is compared apart from the text, so a key set to an empty value is not taken
    // for one that is missing.
    EXPECT_EQ(value.has_value(), set) << c.name;
    if (value && set) {
      // Git closes the value with a newline, which is put on here. For "[CORE] ExcludesFile=b # c"
      // the value is "b", the comment and the blank before it dropped, and git prints "b\n".
      EXPECT_EQ(value->text + "\n", excludes) << c.name;
    }

    // With --type=bool git turns every spelling into true or false: "yes", "on" and a key with no
    // value give "true", and "0" gives "false". The spellings need no table here.
    const auto [folded, _] =
        shell(git_command(env, repo, "config --type=bool --get core.ignorecase"));
    // Read through read_ignore_config rather than config_get, so the reading of a truth value is
    // tested as well as the lookup.
    const bool ignore_case = notesweep::read_ignore_config(*found, environment)->ignore_case;
    // The flag cannot tell "false" from "not set", while git prints nothing for the latter. So a
    // flag that is off is compared as "" where git printed nothing and as "false\n" otherwise. A
    // flag that is on has to meet "true\n", and fails against either of the others.
    EXPECT_EQ(ignore_case ? "true\n" : folded.empty() ? "" : "false\n", folded) << c.name;
  }
}

// includeIf gitdir: on the path as it was reached: git tries it where $PWD names the top of
// the work tree through a link, and nowhere else (a subdirectory, git -C).
TEST(GitConfig, GitdirMatchesThePathThroughALinkAsGitDoes) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  TempDir root;
  // One repository with two names: "link" points to "real", so link/repo and real/repo are the
  // same directory. The link's target is relative, and a subdirectory is made for the second start
  // below.
  ASSERT_TRUE(shell("mkdir -p " + shell_quoted(root / "real") + " && ln -s real " +
                    shell_quoted(root / "link") + " && git init -q " +
                    shell_quoted(root / "real/repo") + " && mkdir " +
                    shell_quoted(root / "real/repo/sub"))
                  .second);
  // The condition names the path through the link only. A pattern that ends in "/" covers
  // everything below it, so it takes in the .git directory there.
  write_file(root / "home/.gitconfig",
             "[includeIf \"gitdir:" + root / "link/repo/" + "\"]\npath = inc\n");
  write_file(root / "home/inc", "[core]\nexcludesfile = via-link\n");
  // The top through the link, a subdirectory through the link, and the top by its real path. The
  // condition can hold for the first alone.
  for (const char* from : {"link/repo", "link/repo/sub", "real/repo"}) {
    const std::string dir = root / from;
    // git_command is no use here, as it goes by git -C, and the question is what git makes of
    // $PWD. The shell changes directory itself, and PWD is given by hand because env -i clears it.
    const auto [out, _] = shell("cd " + shell_quoted(dir) +
                                " && env -i PATH=\"$PATH\" HOME=" + shell_quoted(root / "home") +
                                " GIT_CONFIG_NOSYSTEM=1 PWD=" + shell_quoted(dir) +
                                " git config --get core.excludesfile");
    set_environment({{"HOME", root / "home"}, {"GIT_CONFIG_NOSYSTEM", "1"}});
    notesweep::GitEnvironment environment = notesweep::GitEnvironment::of_process();
    // This process stays in its own directory, so where the user would stand is filled in by hand:
    // the path as it was reached and the same path with its links resolved. For the first start
    // these are link/repo and real/repo below the root. For the last one there is no link of the
    // test's between them.
    environment.pwd = dir;
    environment.pwd_real = std::filesystem::canonical(dir).string();
    std::string buffer;
    // The repository is opened by its real path each time, so the link can be known from the
    // environment's pwd alone.
    const auto repo =
        notesweep::repository_at(std::filesystem::canonical(root / "real/repo").string(), buffer);
    ASSERT_TRUE(repo);
    const auto value = notesweep::config_get(*repo, environment, "core.excludesfile");
    ASSERT_TRUE(value);
    // A key that is not set becomes an empty text, which is what git prints when the condition
    // does not hold.
    EXPECT_EQ(*value ? (*value)->text + "\n" : "", out) << from;
  }
}

}  // namespace
