/*
 * Runs commands through popen and gathers their output; shell and have_git build on run_shell,
 * whose status stays -1 when the pipe cannot open or a signal ends the shell.
 */
#include "shell.hpp"

#include <sys/wait.h>

#include <cstdio>

namespace testing_support {

ShellRun run_shell(const std::string& command) {
  ShellRun run;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.out.append(chunk, n);
  const int status = ::pclose(pipe);
  if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

std::pair<std::string, bool> shell(const std::string& command) {
  ShellRun run = run_shell(command);
  return {std::move(run.out), run.status == 0};
}

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so they close, an escaped quote follows and
      // they reopen: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

bool have_git() {
  static const bool found = shell("git --version >/dev/null 2>&1").second;
  return found;
}

}  // namespace testing_support
