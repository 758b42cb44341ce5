#pragma once

// git's configuration as far as it decides what is ignored, read as git reads it: its files
// in git's order, includes followed and counted as git counts them, then the command line's.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs_error.hpp"
#include "ignore/config_parser.hpp"
#include "ignore/repository.hpp"

namespace notesweep {

// As deep as git follows includes, counted over the whole chain.
inline constexpr int kMaxIncludeDepth = 10;
// The files one reading may open, includes counted: git has no such bound, but a fan-out of
// includes that git would take hours over stops here, as a cycle does.
inline constexpr int kMaxConfigFiles = 10000;

// The variables that decide which configuration git reads, taken once at the start.
struct GitEnvironment {
  std::string home;
  std::string xdg_config_home;
  std::optional<std::string> config_global;  // GIT_CONFIG_GLOBAL: the one global file
  std::optional<std::string> config_system;  // GIT_CONFIG_SYSTEM: the system file
  bool no_system = false;                    // GIT_CONFIG_NOSYSTEM
  // GIT_CONFIG_COUNT's pairs, then GIT_CONFIG_PARAMETERS' (what `git -c` hands on), read
  // after every file; a value missing is implicit.
  std::vector<std::pair<std::string, std::optional<std::string>>> command_line;
  // $PWD where it names the working directory, and its real path: git's logical path for an
  // includeIf gitdir: of the work tree at it.
  std::string pwd;
  std::string pwd_real;

  static GitEnvironment of_process();
};

// The last value of `key` ("core.excludesfile", "section.Sub.name") in everything git reads
// for `repo`; nothing where none sets it. A configuration git refuses to read (includes too
// deep, a file it cannot read) is an error naming the file.
[[nodiscard]] common::FsResult<std::optional<ConfigValue>> config_get(const Repository& repo,
                                                                      const GitEnvironment& env,
                                                                      std::string_view key);

// What the configuration says of ignoring.
struct IgnoreConfig {
  std::string excludes_file;  // the file to read, absolute; empty for none
  bool ignore_case = false;
  bool sha256 = false;  // extensions.objectFormat: the index's object names are 32 bytes
};
[[nodiscard]] common::FsResult<IgnoreConfig> read_ignore_config(const Repository& repo,
                                                                const GitEnvironment& env);

}  // namespace notesweep
