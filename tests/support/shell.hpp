#pragma once

// Shell commands run by a test, git's above all: one definition for every test program.

#include <string>
#include <utility>

namespace testing_support {

// A command's standard output and exit status (-1 where it did not exit).
struct ShellRun {
  std::string out;
  int status = -1;
};
ShellRun run_shell(const std::string& command);

// Its standard output and whether it exited with 0.
std::pair<std::string, bool> shell(const std::string& command);

// A text as one word of a shell command, in single quotes.
std::string shell_quoted(const std::string& text);

// Whether git runs here, for a test that skips without it.
bool have_git();

}  // namespace testing_support
