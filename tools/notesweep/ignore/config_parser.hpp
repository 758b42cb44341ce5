#pragma once

// git's configuration files read as git's parser reads them, a window at a time: a file of
// any size costs its window and the one setting being read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs_error.hpp"

namespace notesweep {

// A value as a configuration file gives it; `implicit` for a name without "=", which is
// true to git.
struct ConfigValue {
  std::string text;
  bool implicit = false;
};

// git's reading of a boolean: nothing where the text is none.
std::optional<bool> parse_bool(std::string_view text);
bool config_bool(const ConfigValue& value);

// The bytes of one configuration: an open file read a window at a time, or a text held.
class ConfigInput {
 public:
  static constexpr int kEnd = -1;
  explicit ConfigInput(int fd) : fd_(fd) {}
  explicit ConfigInput(std::string_view text) : held_(text) {}

  // The next byte, a carriage return before a line feed dropped; kEnd at the end or where a
  // read failed, which error() then gives.
  int next();
  const std::optional<common::FsError>& error() const { return error_; }

 private:
  int byte();

  int fd_ = -1;
  std::string_view held_;
  std::string window_;
  std::size_t at_ = 0;
  int pushed_ = kEnd - 1;  // a byte read ahead, or none
  std::optional<common::FsError> error_;
};

// What a configuration's settings are given to.
class ConfigSink {
 public:
  virtual ~ConfigSink() = default;
  // Whether the value of `key` is wanted: another's is read past without being kept.
  virtual bool wants(std::string_view key) = 0;
  // One setting, in file order; false ends the reading.
  virtual bool setting(std::string_view key, const ConfigValue& value) = 0;
};

// Every setting of `input` to `sink`; a line git would refuse ends the file there. Keys are
// "section.name" or "section.subsection.name", the section and name in small letters.
void parse_config(ConfigInput& input, ConfigSink& sink);

// A key as git takes it from the command line ("Section.Sub.Name" to "section.Sub.name");
// nothing where git refuses it.
std::optional<std::string> canonical_key(std::string_view key);

// The pairs of GIT_CONFIG_PARAMETERS, as `git -c` hands them on: each 'key=value' or
// 'key'='value' (or 'key' alone, true), shell-quoted, blank between; nothing where git
// finds its format bogus. A value missing is implicit.
std::optional<std::vector<std::pair<std::string, std::optional<std::string>>>>
parse_config_parameters(std::string_view text);

}  // namespace notesweep
