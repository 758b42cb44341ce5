// --gitignore where git looks: every work tree with its own rules, pattern lines as git
// cuts them; each checked against git itself.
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
#include "ignore/git_index.hpp"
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
// Whole trees: what the tool scans against what git keeps, work tree by work tree.

struct TreeCase {
  // Shown with a failure, as all the trees run in one test.
  std::string name;
  // Files made in order: a path ending in "/" is a directory; ".rs" and ".md" files get a
  // marker where no text is given.
  std::vector<std::pair<std::string, std::string>> files;
  // Shell commands run in the root before the files ("@" is the root), e.g. git init.
  std::vector<std::string> setup = {};
  // Laid over the defaults of the test, a HOME in the root and no system file. "@" in a value is
  // the root.
  Env env = {};
  // The files the tool reports and the ones git is asked about are both named relative to this
  // directory.
  std::string from = ".";  // where the tool runs, with "." as its PATH
};

// One marker to a file, so a file the tool reads shows up in its report and one it passes over
// does not. The report is thus a list of the files scanned.
constexpr const char* kMarker = "// TODO x\n";

// The cases hold no expected result, since git is asked about each file when the test runs. The
// text with NUL bytes is given with its length, 17, because a string made from the plain literal
// would end at the first NUL.
const TreeCase kTreeCases[] = {
    {"a work tree below a scan root outside any",
     {{"repo/.gitignore", "*.md\n"}, {"repo/x.md", ""}, {"repo/y.rs", ""}, {"other/z.md", ""}},
     {"git init -q repo"}},
    {"a nested repository's own rules, the outer ones stopping at its top",
     {{".gitignore", "c.rs\n*.md\n"},
      {"c.rs", ""},
      {"sub/c.rs", ""},
      {"sub/m.md", ""},
      {"sub/.gitignore", "!keep.md\nd.rs\n"},
      {"sub/d.rs", ""},
      {"sub/deeper/d.rs", ""}},
     {"git init -q .", "git init -q sub"}},
    {"a nested repository's info/exclude",
     {{"sub/.git/info/exclude", "e.rs\n"}, {"sub/e.rs", ""}, {"e.rs", ""}},
     {"git init -q .", "git init -q sub"}},
    {"an outer rule on the nested top itself",
     {{".gitignore", "sub/\n"}, {"sub/s.rs", ""}, {"t.rs", ""}},
     {"git init -q .", "git init -q sub"}},
    {"a submodule: its git directory's info/exclude, no outer pattern inside",
     {{".gitignore", "*.md\n"},
      {".git/modules/sub/info/exclude", "x.rs\n"},
      {"sub/m.md", ""},
      {"sub/x.rs", ""},
      {"sub/y.rs", ""},
      {"top.md", ""}},
     {"git init -q .",
      "mkdir -p .git/modules && git init -q --separate-git-dir=.git/modules/sub sub"}},
    {"repositories side by side, neither a work tree above",
     {{"a/.gitignore", "*.rs\n"},
      {"a/x.rs", ""},
      {"b/x.rs", ""},
      {"b/.gitignore", "*.md\n"},
      {"b/y.md", ""}},
     {"git init -q a", "git init -q b"}},
    {"from a subdirectory of a nested repository",
     {{".gitignore", "*.rs\n"},
      {"sub/.gitignore", "/src/gen/\n"},
      {"sub/src/a.rs", ""},
      {"sub/src/gen/b.rs", ""}},
     {"git init -q .", "git init -q sub"},
     {},
     "sub/src"},
    {"a symbolic-link .gitignore is not read",
     {{"rules", "*.rs\n"}, {"a.rs", ""}, {"dir/b.rs", ""}},
     {"git init -q .", "ln -s ../rules dir/.gitignore"}},
    {"a symbolic-link info/exclude is read",
     {{"rules", "a.rs\n"}, {"a.rs", ""}, {"b.rs", ""}},
     {"git init -q .", "mkdir -p .git/info && ln -sf ../../rules .git/info/exclude"}},
    {"core.excludesFile from an include",
     {{"home/.gitconfig", "[include]\npath = more\n"},
      {"home/more", "[core]\nexcludesFile = ~/ignores\n"},
      {"home/ignores", "a.rs\n"},
      {"a.rs", ""},
      {"b.rs", ""}},
     {"git init -q ."}},
    {"core.excludesFile from includeIf gitdir:",
     {{"home/.gitconfig", "[includeIf \"gitdir:sub/\"]\npath = sub-rules\n"},
      {"home/sub-rules", "[core]\nexcludesFile = ~/ignores\n"},
      {"home/ignores", "a.rs\n"},
      {"a.rs", ""},
      {"sub/a.rs", ""}},
     {"git init -q .", "git init -q sub"}},
    {"GIT_CONFIG_GLOBAL",
     {{"global", "[core]\nexcludesFile = @/ignores\n"},
      {"ignores", "a.rs\n"},
      {"a.rs", ""},
      {"b.rs", ""}},
     {"git init -q ."},
     {{"GIT_CONFIG_GLOBAL", "@/global"}}},
    {"GIT_CONFIG_SYSTEM, and not under GIT_CONFIG_NOSYSTEM",
     {{"system", "[core]\nexcludesFile = @/ignores\n"}, {"ignores", "a.rs\n"}, {"a.rs", ""}},
     {"git init -q ."},
     {{"GIT_CONFIG_SYSTEM", "@/system"}, {"GIT_CONFIG_NOSYSTEM", "0"}}},
    {"GIT_CONFIG_NOSYSTEM",
     {{"system", "[core]\nexcludesFile = @/ignores\n"}, {"ignores", "a.rs\n"}, {"a.rs", ""}},
     {"git init -q ."},
     {{"GIT_CONFIG_SYSTEM", "@/system"}, {"GIT_CONFIG_NOSYSTEM", "1"}}},
    {"core.ignoreCase",
     {{".gitignore", "A.rs\nDOCS/\n"}, {"a.rs", ""}, {"docs/x.md", ""}, {"b.rs", ""}},
     {"git init -q .", "git config core.ignoreCase true"}},
    {"core.ignoreCase in a nested repository only",
     {{".gitignore", "A.rs\n"}, {"a.rs", ""}, {"sub/.gitignore", "A.rs\n"}, {"sub/a.rs", ""}},
     {"git init -q .", "git init -q sub", "git -C sub config core.ignoreCase true"}},
    // Each nested configuration names a user's home, looked up on the walk's threads.
    {"~user/ paths in nested repositories' configurations",
     {{"a/x.rs", ""}, {"b/x.rs", ""}, {"c/x.rs", ""}, {"d/x.rs", ""}, {"rules", "x.rs\n"}},
     {"git init -q .",
      "for d in a b c d; do git init -q $d && git -C $d config include.path "
      "\"~$(id -un)/.notesweep-none\" && git -C $d config core.excludesFile "
      "\"~$(id -un)/.notesweep-none-$d\"; done",
      "git -C c config core.excludesFile @/rules"}},
    {"a NUL byte ends the line",
     {{".gitignore", std::string("a.rs\0junk\nb.rs\r\0\n", 17)},
      {"a.rs", ""},
      {"b.rs", ""},
      {"c.rs", ""}},
     {"git init -q ."}},
    // As git's own ignore tests have them, with the files the walk reads.
    {"trailing blanks are trimmed, quoted ones kept",
     {{".gitignore", "one   \ntwo\\ \\ \n"},
      {"one/a.rs", ""},
      {"two  /a.rs", ""},
      {"two/a.rs", ""}},
     {"git init -q ."}},
    {"an escaped backslash does not quote the blank after it",
     {{".gitignore", "back\\\\ \nspace\\\\\\ \n"},
      {"back\\/a.rs", ""},
      {"back\\ /a.rs", ""},
      {"space\\ /a.rs", ""},
      {"space\\/a.rs", ""}},
     {"git init -q ."}},
    {"info/exclude under .gitignore, over core.excludesFile",
     {{"home/.config/git/ignore", "*.rs\n!b.rs\n"},
      {".git/info/exclude", "b.rs\n!c.rs\n"},
      {".gitignore", "!d.rs\nc.rs\n"},
      {"a.rs", ""},
      {"b.rs", ""},
      {"c.rs", ""},
      {"d.rs", ""}},
     {"git init -q ."}},
    {"a directory pattern and a file of the same name",
     {{".gitignore", "dir/\nfile/\n"}, {"dir/a.rs", ""}, {"file", "x"}, {"x/file/b.rs", ""}},
     {"git init -q ."}},
    {"negation cannot take back a file below an ignored directory",
     {{".gitignore", "ignored/\n!ignored/keep.rs\n"}, {"ignored/keep.rs", ""}, {"kept.rs", ""}},
     {"git init -q ."}},
    {"a negated directory takes back what is below",
     {{".gitignore", "*\n!*/\n!*.rs\n"}, {"a/b/c.rs", ""}, {"a/d.md", ""}},
     {"git init -q ."}},
    {"patterns with a slash are anchored at their .gitignore",
     {{"a/.gitignore", "b/*.rs\n/c.rs\n"},
      {"a/b/x.rs", ""},
      {"a/x/b/y.rs", ""},
      {"a/c.rs", ""},
      {"a/d/c.rs", ""}},
     {"git init -q ."}},
    {"leading, inner and trailing double stars",
     {{".gitignore", "**/foo\nabc/**\na/**/b\n"},
      {"x/foo/a.rs", ""},
      {"foo.rs", ""},
      {"abc/d/e.rs", ""},
      {"abcd/f.rs", ""},
      {"a/x/y/b/g.rs", ""},
      {"a/b/h.rs", ""}},
     {"git init -q ."}},
    {"a subdirectory's patterns under the ones of the top",
     {{".gitignore", "*.md\n"},
      {"sub/.gitignore", "!one.md\n"},
      {"sub/one.md", ""},
      {"sub/two.md", ""},
      {"one.md", ""}},
     {"git init -q ."}},
};

// Every file below `dir` that the walk would read, relative to it.
std::set<std::string> candidates(const std::string& dir) {
  // Gathered without regard to any ignore rule, so the set holds the files git is then asked about
  // one by one.
  std::set<std::string> files;
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::end(it); ++it) {
    const std::string name = it->path().filename().string();
    // Keeps out git's own directories and the home that holds a case's configuration. The entry
    // itself is visited, but nothing below it.
    if (it->is_directory() && (name == ".git" || name == "home")) it.disable_recursion_pending();
    const std::string ext = it->path().extension().string();
    // A file such as "rules" or "file" in the table is there to serve a pattern and carries no
    // marker, so it has to stay out, as does a name with a leading dot.
    if (it->is_regular_file() && (ext == ".rs" || ext == ".md") && !name.starts_with('.')) {
      // Gives "sub/a.rs", the same form that reported() leaves once it has cut "./" off, so the
      // two sets can be compared directly.
      files.insert(it->path().lexically_relative(dir).string());
    }
  }
  return files;
}

// Whether git, in the innermost work tree around each directory on the way from `from`,
// keeps the file: no directory on the way ignored where its parent lies, nor the file.
bool kept_by_git(const std::string& from, const std::string& file, const Env& env) {
  namespace fs = std::filesystem;
  // The part of the file's path taken so far. For "sub/gen/b.rs" it becomes "sub", then "sub/gen",
  // then the whole, and each step is put to git.
  std::string path;
  for (std::size_t at = 0; at <= file.size();) {
    std::size_t slash = file.find('/', at);
    // The last part has no slash after it. Taking the end of the text instead puts the next start
    // past the size, which ends the loop.
    if (slash == std::string::npos) slash = file.size();
    // Taken before path moves on, so it is the directory in which the next part lies.
    const std::string parent = path.empty() ? from : from + "/" + path;
    path = file.substr(0, slash);
    at = slash + 1;
    // The innermost work tree at or above the parent.
    std::optional<fs::path> top;
    // Climbs from the parent, not from the entry itself. The top of a nested repository is
    // therefore judged by the outer rules, and what lies in it by its own.
    for (fs::path dir = fs::canonical(parent);; dir = dir.parent_path()) {
      // Asks only that .git exists, as it is a file and not a directory in a work tree made with
      // --separate-git-dir.
      if (fs::exists(dir / ".git")) {
        top = dir;
        break;
      }
      // The root directory is its own parent, so the climb ends there with no work tree found.
      if (dir == dir.parent_path()) break;
    }
    // No rules of git's apply to this part, but one further down may lie in a repository, so the
    // search goes on. With repositories a and b side by side below a plain directory, "a" is
    // passed here and "a/x.rs" is put to git.
    if (!top) continue;
    // Resolved like the top above, because the relative path comes out right only if both have the
    // same beginning.
    const fs::path entry = fs::canonical(from + "/" + path);
    const std::string relative = entry.lexically_relative(*top).string();
    // check-ignore ends with status 0 when the path is ignored. --no-index has it answer from the
    // patterns alone, whatever the index holds.
    if (shell(
            git_command(env, top->string(), "check-ignore -q --no-index " + shell_quoted(relative)))
            .second) {
      // One ignored directory on the way settles it: nothing below can be taken back, so
      // "ignored/keep.rs" is out although a later pattern negates it.
      return false;
    }
  }
  return true;
}

std::set<std::string> reported(const std::string& report) {
  std::set<std::string> files;
  for (const std::string& line : testing_support::lines_of(report)) {
    // The prefix has twelve characters, and its "./" comes from the "." the tool is given as PATH.
    // Other lines of the report are passed over.
    if (!line.starts_with("### TODO: ./")) continue;
    files.insert(line.substr(12, line.rfind(':') - 12));
  }
  return files;
}

TEST(GitignoreTrees, EveryWorkTreeDecidesAsGitDoes) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  for (const TreeCase& c : kTreeCases) {
    TempDir root;
    Env env = {{"HOME", root / "home"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
    for (const auto& [name, value] : c.env) {
      // Takes the default out first, so that a case's own value for the same name is the only one.
      std::erase_if(env, [&](const auto& row) { return row.first == name; });
      env.emplace_back(name, rooted(value, root.path()));
    }
    testing_support::make_dirs(root / "home");
    // The setup commands are whole shell scripts, so git_command does not fit them. They get the
    // same bare environment, and git init and git config see none of the machine's settings.
    std::string with_env = "env -i PATH=\"$PATH\"";
    for (const auto& [name, value] : env) with_env += " " + name + "=" + shell_quoted(value);
    for (const std::string& command : c.setup) {
      // The directories the commands name exist first.
      const std::string script = "cd " + shell_quoted(root.path()) + " && mkdir -p dir sub && " +
                                 rooted(command, root.path());
      ASSERT_TRUE(shell(with_env + " sh -c " + shell_quoted(script) + " >/dev/null 2>&1").second)
          << c.name << ": " << command;
    }
    // After the setup, so that a case's info/exclude replaces the file git init may have put there
    // and a nested repository exists before its files.
    for (const auto& [path, text] : c.files) {
      const std::string file = root / path;
      if (path.ends_with('/')) {
        testing_support::make_dirs(file);
      } else {
        const bool source = path.ends_with(".rs") || path.ends_with(".md");
        // The marker goes only into .rs and .md files with no text of their own. Any other text is
        // written as given, with "@" turned into the root.
        write_file(file, text.empty() && source ? std::string(kMarker) : rooted(text, root.path()));
      }
    }
    // The tool inherits this process's variables, so they have to be the case's before it starts.
    // The calls of git below get theirs by hand.
    set_environment(env);
    const std::string from = root / c.from;
    std::set<std::string> kept;
    for (const std::string& file : candidates(from)) {
      // What is left is the answer the tool has to give: each candidate that git does not ignore.
      if (kept_by_git(from, file, env)) kept.insert(file);
    }
    // The same tree with one thread and with four, since the rules of nested work trees are met
    // during the walk and the order of the threads must not change the answer.
    for (const char* jobs : {"1", "4"}) {
      // "--output -" sends the report to standard output, so no report file is left in the tree
      // for the second run to find.
      auto run = run_tool("notesweep", from, {"--gitignore", "-j", jobs, "--output", "-", "."});
      EXPECT_EQ(run.status, 0) << c.name << run.err;
      EXPECT_EQ(reported(run.out), kept) << c.name << " -j " << jobs;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Pattern lines and pattern files.

TEST(IgnoreLines, AreCutAndTrimmedAsGitReadsThem) {
  // One ignore file's content, a path, and whether the patterns ignore it.
  struct Row {
    std::string file;
    std::string path;
    bool ignored;
  };
  const Row rows[] = {
      {std::string("a.rs\0junk\n", 10), "a.rs", true},
      {std::string("a.rs\0junk\n", 10), "a.rsjunk", false},
      {std::string("\0a.rs\n", 6), "a.rs", false},
      {"a   \n", "a", true},
      {"a\\ \n", "a ", true},
      {"a\\ \n", "a", false},
      {"a\\\\ \n", "a\\", true},
      {"a\\\\ \n", "a\\ ", false},
      {"a\\\\\\ \n", "a\\ ", true},
      {"a \\ \n", "a  ", true},
      {"a\\", "a", false},
      {"a\r\n", "a", true},
      {"\xEF\xBB\xBF"
       "a\n",
       "a", true},
  };
  for (const Row& row : rows) {
    // A new list for each row, as patterns add up and a later one can overrule an earlier.
    notesweep::IgnoreList list;
    list.add_file(row.file);
    // decide() has a third answer, none, when no pattern fits. It counts as not ignored here.
    EXPECT_EQ(list.decide(row.path, false).value_or(false), row.ignored)
        << testing::PrintToString(row.file) << " " << row.path;
  }
  notesweep::IgnoreList folded(true);
  folded.add_file("Src/*.RS\n!src/KEEP.rs\n");
  EXPECT_EQ(folded.decide("SRC/a.rs", false), true);
  // The answer is false and not empty: a negated pattern has decided. The next line shows the
  // other case, where a list without patterns says nothing.
  EXPECT_EQ(folded.decide("src/keep.RS", false), false);
  EXPECT_EQ(notesweep::IgnoreList().decide("src/a.rs", false), std::nullopt);
}

class GitignoreWarnings : public testing::Test {
 protected:
  void SetUp() override {
    if (!have_git()) GTEST_SKIP() << "git is not installed";
    // Set before git init, so the repository is made without the machine's configuration and the
    // tool later runs with the same variables.
    set_environment({{"HOME", root / "home"}, {"GIT_CONFIG_NOSYSTEM", "1"}});
    ASSERT_TRUE(shell("git init -q " + shell_quoted(root / "repo")).second);
    write_file(root / "repo/a.rs", kMarker);
    write_file(root / "repo/dir/b.rs", kMarker);
  }
  // Made anew for each test along with the fixture, so files put in by one test are not there in
  // the other.
  TempDir root;
};

TEST_F(GitignoreWarnings, ALinkedOrHugeGitignoreIsPassedOverAndNamed) {
  // This pattern would drop both marked files if the link were followed. Seeing dir/b.rs in the
  // report shows that it was not.
  write_file(root / "rules", "*.rs\n");
  // The target counts from the link's own directory, so it leads from repo/dir up to the root.
  std::filesystem::create_symlink("../../rules", root / "repo/dir/.gitignore");
  // Sparse: the size counts, no byte is read. git passes over one of exactly the limit.
  write_file(root / "repo/.gitignore", "");
  // Exactly the limit, to test the edge: a file of this size is already too big. resize_file needs
  // a file that exists, hence the empty one written first.
  std::filesystem::resize_file(root / "repo/.gitignore", notesweep::kMaxPatternFile);
  // The warnings have to come in the same order whatever the number of threads.
  for (const char* jobs : {"1", "3"}) {
    auto run =
        run_tool("notesweep", root / "repo", {"--gitignore", "-j", jobs, "--output", "-", "."});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(reported(run.out), (std::set<std::string>{"a.rs", "dir/b.rs"}));
    // The whole text is compared, so each warning has to come exactly once, the top's before the
    // subdirectory's. The two findings counted are a.rs and dir/b.rs.
    EXPECT_EQ(run.err,
              "扫描TODO项...\n"
              "notesweep: warning: ./.gitignore is over 100 MiB; its patterns are not applied\n"
              "notesweep: warning: ./dir/.gitignore is a symbolic link; its patterns are not "
              "applied\n"
              "找到 2 个TODO项\nTODO解决报告已写到标准输出\n");
  }
}

TEST_F(GitignoreWarnings, NoWorkTreeUnderAnyPathIsSaidOnce) {
  write_file(root / "plain/c.rs", kMarker);
  // Would hide c.rs in a work tree. Outside of one it is no ignore file of git's, so the marker is
  // still found.
  write_file(root / "plain/.gitignore", "*.rs\n");
  // The same directory twice: c.rs is counted for each, which makes the two findings below, while
  // the warning comes once for the whole run.
  auto run = run_tool("notesweep", root.path(), {"--gitignore", "--output", "-", "plain", "plain"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err,
            "扫描TODO项...\n"
            "notesweep: warning: --gitignore: no git work tree at or below the scanned "
            "directories; no ignore file of git applies\n"
            "找到 2 个TODO项\nTODO解决报告已写到标准输出\n");
  // A work tree below one PATH is enough, and nothing is said without --gitignore.
  for (const auto& args : {std::vector<std::string>{"--gitignore", "--output", "-", "plain", "."},
                           std::vector<std::string>{"--output", "-", "plain"}}) {
    run = run_tool("notesweep", root.path(), args);
    // Looks for the word alone, because the rest of the output differs between the two runs. In
    // the first one "." takes in the fixture's repository.
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
  }
}

// A submodule that is not checked out is a folder git lists nothing in, whatever is put
// there; one checked out is a work tree of its own. Each form of the index git writes.
TEST(GitignoreSubmodules, AFolderOfASubmoduleNotCheckedOutIsPassedOverAsGitDoes) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  // A home that does not exist leaves no user configuration to read, and the system file is off
  // too.
  set_environment({{"HOME", "/nonexistent"}, {"GIT_CONFIG_NOSYSTEM", "1"}});
  // Under core.ignoreCase the index's path is looked up whatever its case.
  for (const char* version : {"2", "3", "4", "2 ignorecase"}) {
    TempDir root;
    const std::string git = "git -C " + shell_quoted(root.path());
    // The last row is version 2 again with core.ignoreCase on. The index then says lib/SUB while
    // the directory on disk is lib/sub, so an exact comparison of names would miss it.
    const bool fold = std::string_view(version).ends_with("ignorecase");
    // The submodule is entered in the index with a made-up commit id and no checkout. The version
    // is set last because that command rewrites the index already there. Only the first character
    // of the row goes into it, so "2 ignorecase" gives "2".
    ASSERT_TRUE(shell(git + " init -q . && " + git + " config core.ignoreCase " +
                      (fold ? "true" : "false") + " && " + git +
                      " update-index --add --cacheinfo "
                      "160000,1234567890123456789012345678901234567890," +
                      (fold ? "lib/SUB" : "lib/sub") + " && " + git +
                      " update-index --index-version " + std::string(version).substr(0, 1))
                    .second);
    write_file(root / ".gitmodules", "[submodule \"sub\"]\n\tpath = lib/sub\n\turl = ./x\n");
    // Two files inside the submodule's folder, one of them deeper, and two outside. lib/subx
    // begins with the same letters as lib/sub and must not be taken for it, so whole path
    // components have to match.
    for (const char* file : {"lib/sub/stray.rs", "lib/sub/deep/s.rs", "lib/subx/a.rs", "top.rs"}) {
      write_file(root / file, kMarker);
    }
    // Git's own list of untracked files that are not ignored. It is taken once, since the runs
    // below write nothing into the tree.
    const auto [listed, ok] = shell(git + " ls-files --others --exclude-standard -- '*.rs'");
    ASSERT_TRUE(ok);
    for (const char* jobs : {"1", "4"}) {
      auto run =
          run_tool("notesweep", root.path(), {"--gitignore", "-j", jobs, "--output", "-", "."});
      EXPECT_EQ(run.status, 0) << run.err;
      std::set<std::string> by_git;
      for (const std::string& line : testing_support::lines_of(listed)) by_git.insert(line);
      // Compared as sets, since git lists the files in its own order and the report has its own.
      EXPECT_EQ(reported(run.out), by_git) << "index version " << version << ", -j " << jobs;
    }
  }
}

// An index cut anywhere, as a crash or a full disk leaves it, is read as far as it goes:
// an entry whose padding the cut runs into ends the read, and nothing is thrown.
TEST(GitignoreSubmodules, AnIndexCutAnywhereIsReadWithoutFault) {
  // The index stores its numbers with the highest byte first. Each cast keeps the lowest eight
  // bits of the shifted number, so 2 becomes the bytes 0, 0, 0, 2.
  const auto be32 = [](std::uint32_t n) {
    return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 8), static_cast<char>(n)};
  };
  // Version 2: the fixed part, the name, NULs to a multiple of eight bytes.
  const auto entry = [&](std::uint32_t mode, std::string_view name) {
    // The fixed part is 40 bytes of file data, 20 of object id and two of flags. Whatever is not
    // set below stays zero.
    std::string bytes(62, '\0');
    bytes.replace(24, 4, be32(mode));
    // The length of the name lies in the low bits of the flags. The last byte is enough for the
    // short names used here.
    bytes[61] = static_cast<char>(name.size());
    bytes.append(name);
    // Rounds up so that at least one NUL follows the name. "sub" gives 62 + 3 + 8 = 73, cut down
    // to 72, which leaves seven NULs. "x/ab" gives 74 and also 72, with six.
    bytes.resize((62 + name.size() + 8) & ~std::size_t{7}, '\0');
    return bytes;
  };
  // A header of twelve bytes with signature, version and number of entries, then two entries of 72
  // and the 20 bytes that stand where the checksum goes: 176 bytes. Only the first entry has the
  // mode of a submodule, so the second must not turn up in the result.
  const std::string index = "DIRC" + be32(2) + be32(2) + entry(0160000, "sub") +
                            entry(0100644, "x/ab") + std::string(20, '\0');
  TempDir dir;
  const std::vector<std::string> whole{"sub"};
  std::string buffer;
  write_file(dir / "index", index);
  // The whole file first, to show that the bytes built by hand are read as an index at all.
  // Without it the loop below would pass with nothing but empty answers.
  EXPECT_EQ(notesweep::index_gitlinks(dir / "index", 20, buffer), whole);
  // Every length from 0 to 175, so the cut falls once at each place in the header, the entries,
  // their padding and the checksum.
  for (std::size_t cut = 0; cut < index.size(); ++cut) {
    write_file(dir / "index", index.substr(0, cut));
    std::vector<std::string> links;
    // The list is declared outside because the assignment runs within the macro. The buffer is the
    // one used for the longer reads before, so nothing left in it may show in a shorter one.
    EXPECT_NO_THROW(links = notesweep::index_gitlinks(dir / "index", 20, buffer)) << cut;
    // Either the submodule was read in full or it is not there. A shortened name such as "su"
    // would match neither and fail.
    EXPECT_TRUE(links.empty() || links == whole) << cut;
  }
}

}  // namespace
