#pragma once

// git run with only the variables a test gives it, and the tool beside it with the same.

#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "shell.hpp"

namespace git_env {

using Env = std::vector<std::pair<std::string, std::string>>;

// git with only the given variables besides PATH: nobody's own configuration leaks in.
inline std::string git_command(const Env& env, const std::string& dir, const std::string& args) {
  std::string command = "env -i PATH=\"$PATH\"";
  for (const auto& [name, value] : env)
    command += " " + name + "=" + testing_support::shell_quoted(value);
  return command + " git -C " + testing_support::shell_quoted(dir) + " " + args + " 2>/dev/null";
}

// The same variables for the tool, which inherits them; the others removed.
inline void set_environment(const Env& env) {
  for (const char* name :
       {"HOME", "XDG_CONFIG_HOME", "GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "GIT_CONFIG_NOSYSTEM",
        "GIT_CONFIG_COUNT", "GIT_CONFIG_KEY_0", "GIT_CONFIG_VALUE_0", "GIT_CONFIG_KEY_1",
        "GIT_CONFIG_VALUE_1", "GIT_CONFIG_PARAMETERS", "GITHUB_STEP_SUMMARY"}) {
    ::unsetenv(name);
  }
  for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
}

// Replaces "@" in a text with the test's root.
inline std::string rooted(std::string text, const std::string& root) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, root);
  return text;
}

}  // namespace git_env
