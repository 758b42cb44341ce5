// --exclude and --gitignore decide as `git check-ignore --no-index` does, on the same tree.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <iterator>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "golden.hpp"
#include "ignore/ignore_rules.hpp"
#include "shell.hpp"
#include "workspace.hpp"

namespace {

using testing_support::have_git;
using testing_support::run_tool;
using testing_support::shell;
using testing_support::TempDir;
using testing_support::write_file;

// Every file of every case, each holding one marker.
const std::vector<std::string> kFiles = {
    "a.rs",
    "b.md",
    "keep.rs",
    "x.gen.rs",
    "1st.rs",
    "ab.rs",
    "bz.rs",
    "#hash.rs",
    "!bang.rs",
    "src/a.rs",
    "src/keep.rs",
    "src/sub/b.rs",
    "src/docs/c.rs",
    "docs/d.rs",
    "docs/keep.rs",
    "build/e.rs",
    "src/build/f.rs",
    "gen/g.rs",
    "a/gen/h.rs",
    "a/b.rs",
    "a/x/b.rs",
    "a/x/y/b.rs",
    "sub/i.rs",
    "sub/deep/j.rs",
    "dir/keep.rs",
    "dir/k.rs",
    "foo/l.rs",
    "src/foo.rs",
    "secret1.rs",
    "n.tmp.rs",
    "vm-core/src/m.rs",
    "vm-core/README.md",
    "[x].rs",
};

// The text's non-empty lines.
std::set<std::string> lines_of(const std::string& text) {
  // Splitting is left to the shared helper; the set then drops repeats and order, so callers can
  // only ask whether a line is present. Erasing "" keeps a blank line from counting as a path.
  const std::vector<std::string> lines = testing_support::lines_of(text);
  std::set<std::string> set(lines.begin(), lines.end());
  set.erase("");
  return set;
}

// The files that the Markdown report on standard output names, without the "./" of ".".
std::set<std::string> reported(const std::string& report) {
  std::set<std::string> files;
  for (const std::string& line : lines_of(report)) {
    if (!line.starts_with("### TODO: ./")) continue;
    files.insert(line.substr(12, line.rfind(':') - 12));
  }
  return files;
}

// A work tree with every file of kFiles and the given ignore files, git's configuration
// kept to the tree (HOME and no system file) for git and the tool alike.
class IgnoreTree {
 public:
  using Files = std::vector<std::pair<std::string, std::string>>;
  // The environment is set before any command runs, as git and the tool are children that inherit
  // it. The settings belong to the whole test process and outlive the tree; the next tree points
  // HOME at its own root.
  explicit IgnoreTree(const Files& ignore_files) : repo_(root_ / "repo") {
    ::setenv("HOME", root_.path().c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    for (const std::string& file : kFiles) write_file(repo_ + "/" + file, "// TODO x\n");
    // A constructor cannot use ASSERT_TRUE, so the outcome is kept for the tests to check through
    // ok() before they compare anything.
    ok_ = shell("git init -q '" + repo_ + "' 2>&1").second;
    // Written after git init, so that a case's .git/info/exclude replaces the one git may have put
    // there. A path such as "../my-ignores" lands beside the repo, in the directory that HOME
    // names.
    for (const auto& [path, text] : ignore_files) write_file(repo_ + "/" + path, text);
  }
  bool ok() const { return ok_; }
  const std::string& repo() const { return repo_; }

  // What git would not ignore among kFiles.
  std::set<std::string> kept_by_git() const {
    // The list is written beside the repo, not in it, so it never turns up as one more scanned
    // file.
    std::string list;
    for (const std::string& file : kFiles) list += file + "\n";
    write_file(root_ / "list", list);
    // git prints back just the paths it ignores, spelled as they were given, so its output can be
    // looked up by the names in kFiles.
    const auto run = testing_support::run_shell(
        "cd '" + repo_ + "' && git check-ignore --no-index --stdin < '" + (root_ / "list") + "'");
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status;  // 1: nothing ignored
    const std::set<std::string> ignored = lines_of(run.out);
    std::set<std::string> kept;
    for (const std::string& file : kFiles) {
      if (!ignored.contains(file)) kept.insert(file);
    }
    return kept;
  }

  std::set<std::string> kept_by_tool(const std::vector<std::string>& options) const {
    std::vector<std::string> args = options;
    // The operand "." makes each reported path start with "./", the form that reported() looks
    // for, and "-" sends the report to standard output, where run.out picks it up.
    args.insert(args.end(), {"--output", "-", "."});
    auto run = run_tool("notesweep", repo_, args);
    EXPECT_EQ(run.status, 0) << run.err;
    return reported(run.out);
  }

 private:
  // Must stay declared before repo_, which is initialised from it.
  TempDir root_;
  std::string repo_;
  bool ok_ = false;
};

// One set of ignore files. No expected result is stored: git's own answer on the same tree is the
// expectation.
struct Case {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // path in the tree, content
};

// Some cases turn on what is not ignored. "src/foo.rs/" asks for a directory, so the file
// src/foo.rs is kept. "!dir/keep.rs" takes nothing back, because dir/ itself is ignored. In
// "deeper takes back", sub/i.rs returns through "!*.rs" while sub/deep/j.rs stays ignored through
// "deep/".
const Case kCases[] = {
    {"basename glob", {{".gitignore", "*.gen.rs\n*.md\n"}}},
    {"directory only", {{".gitignore", "build/\nsrc/foo.rs/\n"}}},
    {"anchored", {{".gitignore", "/docs\n/a.rs\n"}}},
    {"anchored by an inner slash", {{".gitignore", "src/*.rs\n"}}},
    {"any depth", {{".gitignore", "**/gen/**\n"}}},
    {"no or more directories", {{".gitignore", "a/**/b.rs\n"}}},
    {"leading double star", {{".gitignore", "**/keep.rs\n"}}},
    {"trailing double star", {{".gitignore", "src/**\n"}}},
    {"negation", {{".gitignore", "*.rs\n!keep.rs\n"}}},
    {"negation under an ignored directory", {{".gitignore", "dir/\n!dir/keep.rs\n"}}},
    {"character classes", {{".gitignore", "[ab]?.rs\n[[:digit:]]*.rs\n"}}},
    {"negated class", {{".gitignore", "[!a-z]*.rs\n"}}},
    {"quoted and literal", {{".gitignore", "\\#hash.rs\n\\!bang.rs\n\\[x\\].rs\n# comment\n\n"}}},
    {"trailing blanks and CRLF", {{".gitignore", "a.rs   \r\nsecret*\r\n"}}},
    {"a name for files and directories", {{".gitignore", "foo\nsub\n"}}},
    {"question mark stays in one name", {{".gitignore", "a?b.rs\nsrc?a.rs\n"}}},
    {"nested .gitignore", {{".gitignore", "*.rs\n!src/\n"}, {"src/.gitignore", "!keep.rs\n"}}},
    {"deeper takes back", {{".gitignore", "*.rs\n"}, {"sub/.gitignore", "!*.rs\ndeep/\n"}}},
    {"info/exclude", {{".git/info/exclude", "secret*\n/vm-core/src\n"}}},
    {".gitignore over info/exclude", {{".git/info/exclude", "*.rs\n"}, {".gitignore", "!a.rs\n"}}},
};

TEST(Gitignore, DecidesAsGitCheckIgnoreDoes) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  for (const Case& c : kCases) {
    IgnoreTree tree(c.files);
    ASSERT_TRUE(tree.ok());
    // Asked once for each tree, so runs with one job and with four are held to the same answer.
    const auto kept = tree.kept_by_git();
    // On threads, the subtrees walked as tasks take the rules of the directories above.
    for (const char* jobs : {"1", "4"}) {
      EXPECT_EQ(tree.kept_by_tool({"--gitignore", "-j", jobs}), kept) << c.name << " -j " << jobs;
    }
  }
}

TEST(Gitignore, ReadsCoreExcludesFileOrItsDefault) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  {
    IgnoreTree tree(IgnoreTree::Files{{"../my-ignores", "*.tmp.rs\n"}});
    ASSERT_TRUE(tree.ok());
    // This goes into the repo's own configuration, so it ends with this tree and the second block
    // starts with no core.excludesFile.
    ASSERT_TRUE(shell("git -C '" + tree.repo() + "' config core.excludesFile '" + tree.repo() +
                      "/../my-ignores'")
                    .second);
    const auto kept = tree.kept_by_git();
    // Shows that git did read the file. Without this check the comparison below would also pass if
    // git and the tool both missed it.
    EXPECT_FALSE(kept.contains("n.tmp.rs"));
    EXPECT_EQ(tree.kept_by_tool({"--gitignore"}), kept);
  }
  {
    // With XDG_CONFIG_HOME unset, git's default is $HOME/.config/git/ignore, and HOME is the
    // directory above the repo.
    IgnoreTree tree(IgnoreTree::Files{{"../.config/git/ignore", "secret*\n"}});
    ASSERT_TRUE(tree.ok());
    const auto kept = tree.kept_by_git();
    EXPECT_FALSE(kept.contains("secret1.rs"));
    EXPECT_EQ(tree.kept_by_tool({"--gitignore"}), kept);
  }
}

TEST(Gitignore, AppliesTheFilesAboveAScannedSubdirectory) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  // "/src/sub/" is anchored at the repo, not at the scanned src; taken from src it would look for
  // src/src/sub and leave b.rs in the report.
  IgnoreTree tree(IgnoreTree::Files{{".gitignore", "/src/sub/\nkeep.rs\n"}});
  ASSERT_TRUE(tree.ok());
  auto run = run_tool("notesweep", tree.repo(), {"--gitignore", "--output", "-", "src"});
  EXPECT_EQ(lines_of(run.out).count("### TODO: src/keep.rs:1"), 0u);
  EXPECT_EQ(lines_of(run.out).count("### TODO: src/sub/b.rs:1"), 0u);
  // The positive check: an empty report would satisfy the two lines above. Paths start with "src/"
  // here, not "./", so reported() cannot be used.
  EXPECT_EQ(lines_of(run.out).count("### TODO: src/a.rs:1"), 1u);
}

TEST(Exclude, EachGlobIsALineOfAGitignoreAtTheScannedDirectory) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  for (const Case& c : kCases) {
    // The lines of a single top-level .gitignore, given as --exclude without --gitignore.
    if (c.files.size() != 1 || c.files[0].first != ".gitignore") continue;
    // In the file's own order: a negation takes back what the lines before it ignore.
    std::vector<std::string> options;
    const std::string& text = c.files[0].second;
    // The qualified lines_of keeps the file's order. The local one returns a sorted set, which
    // would put "!keep.rs" ahead of "*.rs" and so lose the negation.
    for (std::string line : testing_support::lines_of(text)) {
      // An option has no line ending, so the CR of a CRLF file is removed here. Blanks before it,
      // as in "a.rs   ", are left for the tool to deal with.
      if (line.ends_with('\r')) line.pop_back();
      options.push_back("--exclude=" + line);
    }
    // The .gitignore is still written, but for git alone: the tool runs without --gitignore and
    // has just the options to go by.
    IgnoreTree tree(c.files);
    ASSERT_TRUE(tree.ok());
    EXPECT_EQ(tree.kept_by_tool(options), tree.kept_by_git()) << c.name;
  }
}

TEST(Exclude, IsAnchoredAtEachDirectoryOperand) {
  TempDir root;
  for (const char* file : {"a/src/x.rs", "a/lib/src/y.rs", "b/src/z.rs"}) {
    write_file(root / file, "// TODO x\n");
  }
  // "/src" has to match directly under each operand: a/src and b/src go, while a/lib/src is one
  // level too deep and stays. Anchored at the working directory it would match nothing, as there
  // is no src there.
  auto run = run_tool("notesweep", root.path(), {"--exclude=/src", "--output", "-", "a", "b"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("### TODO: a/src/x.rs"), std::string::npos);
  EXPECT_EQ(run.out.find("### TODO: b/src/z.rs"), std::string::npos);
  EXPECT_NE(run.out.find("### TODO: a/lib/src/y.rs:1"), std::string::npos);
}

TEST(Exclude, ComesBeforeGitignoreAndWorksOutsideAWorkTree) {
  TempDir root;
  for (const char* file : {"a.rs", "keep.rs", "gen/x.rs", "docs/y.md"}) {
    write_file(root / file, "// TODO x\n");
  }
  write_file(root / ".gitignore", "*.rs\n");
  // No work tree exists yet and --gitignore is not given, so the "*.rs" in .gitignore has no say
  // and both top-level .rs files are reported.
  auto run = run_tool("notesweep", root.path(),
                      {"--exclude", "gen/", "--exclude=*.md", "--output", "-", "."});
  EXPECT_EQ(reported(run.out), (std::set<std::string>{"a.rs", "keep.rs"}));
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  ASSERT_TRUE(shell("git init -q '" + root.path() + "'").second);
  // Now "*.rs" applies and drops a.rs and gen/x.rs, but the --exclude negation outranks it and
  // brings keep.rs back. docs/y.md returns because "*.md" is no longer passed.
  run = run_tool("notesweep", root.path(),
                 {"--gitignore", "--exclude=!keep.rs", "--output", "-", "."});
  EXPECT_EQ(reported(run.out), (std::set<std::string>{"docs/y.md", "keep.rs"}));
}

// Random patterns against git, one pattern a .gitignore, on paths a walk would ask about:
// a file is ignored where a directory above it is, as the walk never enters that one.
TEST(IgnoreList, RandomPatternsDecideAsGitDoes) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  const std::vector<std::string> paths = {
      "a",   "b",      "ab",    "a.b", "ba/a",    "a/b", "a/b/c",   "b/a/b", "ab/ab", "a/ab/b",
      "x/a", "x/y/ab", "a.b/a", "[a]", "c/[a]/b", "a*b", "c/a*b/a", "-",     "a-b/c", "aaa/bbb/ab"};
  const char* pieces[] = {"a",    "b",     "ab",  "*", "?", "**", "[ab]",
                          "[!a]", "[a-b]", "\\*", "/", ".", "-",  "[[:alpha:]]"};
  // A fixed seed gives the same patterns on every run, so a failure can be repeated.
  std::mt19937 random(7);
  TempDir root;
  const std::string repo = root / "repo";
  ASSERT_TRUE(shell("git init -q '" + repo + "'").second);
  std::string list;
  for (const std::string& path : paths) list += path + "\n";
  write_file(root / "list", list);
  for (int round = 0; round < 400; ++round) {
    std::string pattern;
    // One to four pieces are joined, and about a quarter of the patterns then get a trailing
    // slash, which limits them to directories.
    for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n) {
      pattern += pieces[random() % std::size(pieces)];
    }
    if (random() % 4 == 0) pattern += "/";
    // Skipped rounds are not made up for, so fewer than 400 patterns may be compared.
    if (pattern == "/" || pattern.find("//") != std::string::npos) continue;
    write_file(repo + "/.gitignore", pattern + "\n");
    const auto run = testing_support::run_shell(
        "cd '" + repo + "' && git check-ignore --no-index --stdin < '" + (root / "list") + "'");
    ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status;  // 1: nothing ignored
    const std::set<std::string> by_git = lines_of(run.out);
    notesweep::IgnoreList rules;
    rules.add_line(pattern);
    for (const std::string& path : paths) {
      bool ignored = false;
      // For "a/b/c" this asks about "a", then "a/b", as directories, and stops at the first that
      // is ignored; the whole path is asked about last, as a file. With the pattern "b/", "a/b/c"
      // is ignored through its directory "a/b", while the path "a/b" itself is kept. No rule
      // having a say counts as not ignored.
      for (std::size_t slash = path.find('/'); !ignored && slash != std::string::npos;
           slash = path.find('/', slash + 1)) {
        ignored = rules.decide(path.substr(0, slash), true).value_or(false);
      }
      ignored = ignored || rules.decide(path, false).value_or(false);
      EXPECT_EQ(ignored, by_git.contains(path)) << "pattern '" << pattern << "' path " << path;
    }
  }
}

TEST(GlobMatches, FollowsGitsPathnameRules) {
  struct Row {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Row rows[] = {
      {"*.rs", "a.rs", true},  {"*.rs", "a/b.rs", false},   {"a/**", "a/b/c", true},
      {"a/**", "a", false},    {"**/b", "b", true},         {"**/b", "x/y/b", true},
      {"a/**/b", "a/b", true}, {"a/**/b", "a/x/y/b", true}, {"a**b", "a/b", false},
      {"[a-c]x", "bx", true},  {"[!a-c]x", "bx", false},    {"[]]", "]", true},
      {"[a-]", "-", true},     {"[[:upper:]]", "Q", true},  {"[[:nope:]]", "n", false},
      {"[ab", "a", false},     {"\\*", "*", true},          {"\\*", "a", false},
      {"a?c", "a/c", false},   {"[/]", "/", false},         {"x\\", "x", false},
      {"*", "", true},         {"**", "a/b", true},         {"a*", "a/b", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(notesweep::glob_matches(row.pattern, row.text), row.matches)
        << row.pattern << " " << row.text;
  }
}

}  // namespace
