// Ten thousand random trees, each with random .gitignore files of every pattern class git
// knows, scanned with --gitignore and listed by git ls-files: the same files, with and
// without core.ignoreCase.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <algorithm>

#include <filesystem>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "git_env.hpp"
#include "shell.hpp"
#include "workspace.hpp"

namespace {

using testing_support::shell;
using testing_support::shell_quoted;
constexpr int kTrees = 10000;

// A scratch directory in memory where the system has one: tens of thousands of files are
// made and removed there in a second, where a disk can take half a minute.
class ScratchDir {
 public:
  ScratchDir() {
    std::string base = std::filesystem::is_directory("/dev/shm")
                           ? std::string("/dev/shm")
                           : std::filesystem::temp_directory_path().string();
    base += "/notesweep-trees-XXXXXX";
    if (::mkdtemp(base.data()) != nullptr) path_ = base;
  }
  ~ScratchDir() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Names of two or three letters, capitals among them: folding has something to fold.
std::string random_name(std::mt19937& random) {
  const std::string_view letters = "abAB";
  std::string name;
  for (int n = 1 + static_cast<int>(random() % 2); n > 0; --n) {
    name += letters[random() % letters.size()];
  }
  return name;
}

// A pattern of the classes git's matcher has, within a name and across them.
std::string random_pattern(std::mt19937& random) {
  const char* pieces[] = {"a",     "B",           "ab",          "*",           "?",    "**",
                          "**/",   "/**",         "/**/",        "[ab]",        "[!a]", "[a-b]",
                          "[B-a]", "[[:upper:]]", "[[:lower:]]", "[[:space:]]", "\\A",  "\\b",
                          "/",     "a**/",        "**\\/",       "*.rs",        ".rs",  "[]a]"};
  std::string pattern;
  if (random() % 6 == 0) pattern += "!";
  if (random() % 5 == 0) pattern += "/";
  for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) {
    pattern += pieces[random() % std::size(pieces)];
  }
  if (random() % 5 == 0) pattern += "/";
  return pattern;
}

// Writes tree `index` below `root`: a .gitignore of a few patterns, files a level or two
// down, a .gitignore among them now and then.
void write_tree(std::mt19937& random, const std::string& root, int index) {
  const std::string top = "t" + std::to_string(index);
  std::string ignores;
  for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n)
    ignores += random_pattern(random) + "\n";
  testing_support::write_file(root + "/" + top + "/.gitignore", ignores);
  for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n) {
    std::string path = top;
    for (int depth = static_cast<int>(random() % 3); depth > 0; --depth) {
      path += "/" + random_name(random);
    }
    if (random() % 4 == 0) {
      testing_support::write_file(root + "/" + path + "/.gitignore", random_pattern(random) + "\n");
    }
    path += "/" + random_name(random) + (random() % 3 == 0 ? ".md" : ".rs");
    // A name taken by a directory already is passed over.
    if (std::filesystem::is_directory(root + "/" + path)) continue;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(root + "/" + path).parent_path(),
                                        error);
    if (error) continue;
    testing_support::write_file(root + "/" + path, "// TODO x\n");
  }
}

std::set<std::string> words_of(const std::string& text, char separator) {
  std::set<std::string> words;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(separator, at);
    if (end == std::string::npos) end = text.size();
    if (end > at) words.insert(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

TEST(RandomTrees, EveryFileIsScannedWhereGitListsIt) {
  if (!testing_support::have_git()) GTEST_SKIP() << "git is not installed";
  // Nobody's own configuration: the tool inherits these, git is given them.
  git_env::set_environment({{"HOME", "/nonexistent"}, {"GIT_CONFIG_NOSYSTEM", "1"}});
  ScratchDir root;
  ASSERT_FALSE(root.path().empty());
  std::mt19937 random(10000);
  ASSERT_TRUE(shell("git init -q " + shell_quoted(root.path())).second);
  for (int i = 0; i < kTrees; ++i) write_tree(random, root.path(), i);
  for (const char* fold : {"false", "true"}) {
    SCOPED_TRACE(std::string("core.ignoreCase ") + fold);
    const std::string git =
        "env -i PATH=\"$PATH\" HOME=/nonexistent GIT_CONFIG_NOSYSTEM=1 git -C " +
        shell_quoted(root.path());
    ASSERT_TRUE(shell(git + " config core.ignoreCase " + fold).second);
    const auto [listed, ok] =
        shell(git + " ls-files -z --others --exclude-standard -- '*.rs' '*.md'");
    ASSERT_TRUE(ok);
    std::set<std::string> by_git = words_of(listed, '\0');
    const auto run = testing_support::run_tool(
        "notesweep", root.path(), {"--gitignore", "--format", "json", "--output", "-", "."});
    ASSERT_EQ(run.status, 0) << run.err;
    std::set<std::string> scanned;
    for (std::size_t at = 0; (at = run.out.find("\"file\": \"./", at)) != std::string::npos;) {
      at += 11;
      scanned.insert(run.out.substr(at, run.out.find('"', at) - at));
    }
    std::vector<std::string> differences;
    std::ranges::set_symmetric_difference(by_git, scanned, std::back_inserter(differences));
    EXPECT_TRUE(differences.empty())
        << differences.size() << " differ, the first " << differences.front() << " ("
        << (by_git.contains(differences.front()) ? "git lists it" : "git does not") << ")";
    EXPECT_GT(by_git.size(), 1000u);
  }
}

}  // namespace
