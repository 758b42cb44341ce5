// The glob matcher of --exclude and .gitignore: git's pathname rules, in time bounded by the
// pattern's length times the path's, whatever the stars.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ignore/ignore_rules.hpp"
#include "workspace.hpp"

namespace {

using testing_support::TempDir;

// The classes the random patterns below are made of, with their members.
struct KnownClass {
  std::string_view spelling;
  bool (*member)(char c);
};
const KnownClass kClasses[] = {
    {"[ab]", [](char c) { return c == 'a' || c == 'b'; }},
    {"[!a]", [](char c) { return c != 'a'; }},
    {"[a-b]", [](char c) { return c == 'a' || c == 'b'; }},
    {"[[:alpha:]]", [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }},
};

// Git's rules as they read, each way tried in turn: "*" and "?" and classes take no "/",
// "**" between slashes (or at an end) takes whole directories, "\" quotes.
bool reference(std::string_view p, std::size_t i, std::string_view t, std::size_t j) {
  if (i == p.size()) return j == t.size();
  if (p[i] == '*') {
    std::size_t k = i;
    while (k < p.size() && p[k] == '*') ++k;
    const bool across = k - i >= 2 && (i == 0 || p[i - 1] == '/') && (k == p.size() || p[k] == '/');
    if (across && k == p.size()) return true;
    for (std::size_t s = j; s <= t.size(); ++s) {
      if (across) {
        // No directory, or any number of them, each ending in its "/".
        if ((s == j || t[s - 1] == '/') && reference(p, k + 1, t, s)) return true;
      } else {
        if (reference(p, k, t, s)) return true;
        if (s == t.size() || t[s] == '/') return false;
      }
    }
    return false;
  }
  if (j == t.size()) return false;
  const char c = t[j];
  if (p[i] == '?') return c != '/' && reference(p, i + 1, t, j + 1);
  if (p[i] == '\\') return i + 1 < p.size() && p[i + 1] == c && reference(p, i + 2, t, j + 1);
  if (p[i] == '[') {
    for (const KnownClass& known : kClasses) {
      if (p.substr(i).starts_with(known.spelling)) {
        return c != '/' && known.member(c) && reference(p, i + known.spelling.size(), t, j + 1);
      }
    }
    ADD_FAILURE() << "no known class at " << p.substr(i);
    return false;
  }
  return p[i] == c && reference(p, i + 1, t, j + 1);
}

TEST(GlobMatches, DecidesAsGitsRulesReadOnRandomPatternsAndPaths) {
  const char* pieces[] = {"a",    "b",     "ab",  "*", "?", "**", "[ab]",
                          "[!a]", "[a-b]", "\\*", "/", ".", "x",  "[[:alpha:]]"};
  const std::string_view letters = "ab/.x*";
  std::mt19937 random(6);
  for (int round = 0; round < 20000; ++round) {
    std::string pattern;
    for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n) {
      pattern += pieces[random() % std::size(pieces)];
    }
    std::string text;
    for (int n = static_cast<int>(random() % 9); n > 0; --n) {
      text += letters[random() % letters.size()];
    }
    ASSERT_EQ(notesweep::glob_matches(pattern, text), reference(pattern, 0, text, 0))
        << "pattern '" << pattern << "' text '" << text << "'";
  }
}

// Runs `body` in a child and gives its exit status, or -1 where it had not ended within
// `seconds`: a matcher that tries each way in turn takes minutes to hours on these.
int within(int seconds, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return testing_support::wait_within(pid, seconds);
}

TEST(GlobMatches, PatternsThatExplodeWhenTriedEachWayInTurnEndAtOnce) {
  std::string deep;
  for (int level = 0; level < 1000; ++level) deep += "d/";
  const struct {
    std::string pattern;
    std::string text;
    bool matches;
  } cases[] = {
      {"*a*a*a*a*b", std::string(203, 'a'), false},
      {"*a*a*a*a*a*a*b", std::string(203, 'a'), false},
      {"*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(203, 'a'), false},
      {"*a*a*a*a*a*a*a*a*a*a*a*a*b", std::string(203, 'a') + "b", true},
      {"**/**/**/x", deep + "y", false},
      {"**/**/**/x", deep + "x", true},
      {"**/**/**/**/**/**/d/x", deep + "y", false},
      {"a**a**a**a**a**b", std::string(500, 'a'), false},
  };
  EXPECT_EQ(within(60,
                   [&] {
                     for (const auto& c : cases) {
                       if (notesweep::glob_matches(c.pattern, c.text) != c.matches) return 1;
                     }
                     return 0;
                   }),
            0);
}

// A walk asks about every directory on the way down, the deepest with the longest paths.
TEST(Exclude, ATreeAThousandLevelsDeepIsWalkedUnderDoubleStars) {
  TempDir root;
  int dir = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  for (int level = 0; level < 1000; ++level) {
    ASSERT_EQ(::mkdirat(dir, "d", 0755), 0);
    const int below = ::openat(dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    ASSERT_GE(below, 0);
    dir = below;
  }
  for (const char* name : {"x.rs", "y.rs"}) {
    const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "// TODO x\n", 10), 10);
    ::close(fd);
  }
  ::close(dir);
  EXPECT_EQ(within(120,
                   [&] {
                     const auto run = testing_support::run_tool(
                         "notesweep", root.path(),
                         {"--exclude", "**/**/**/x.rs", "--format", "json", "--output", "-", "."});
                     const bool one = run.out.find("\"total\": 1") != std::string::npos &&
                                      run.out.find("/y.rs\"") != std::string::npos;
                     return run.status == 0 && one ? 0 : 1;
                   }),
            0);
}

}  // namespace
