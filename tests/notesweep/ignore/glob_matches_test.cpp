// The glob matcher of --exclude and .gitignore: git's pathname rules, in time bounded by the
// pattern's length times the path's, whatever the stars.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ignore/ignore_rules.hpp"
#include "workspace.hpp"

namespace {

using testing_support::TempDir;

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
