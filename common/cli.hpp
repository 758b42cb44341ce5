#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common::cli {

// One option of a tool besides --help and --version.
struct Option {
  std::string_view long_name;   // without the leading "--"
  char short_name = 0;          // 0 where the option has only its long form
  std::string_view value_name;  // empty for a flag; "FORMAT", "PATH", ...
  std::string_view help;
  // The values the option takes; empty where any value is accepted.
  std::span<const std::string_view> choices = {};
};

// A file a tool touches, relative to the directory it runs from.
struct FileUse {
  std::string_view path;
  std::string_view use;  // "read", "written", "read and rewritten", ...
};

struct ExitStatus {
  int status;
  std::string_view meaning;
};

// Everything a tool says about itself; --help and the manual page are rendered from it.
struct Tool {
  std::string_view name;
  std::string_view synopsis;     // what follows the name on the usage line
  std::string_view description;  // paragraphs separated by an empty line
  std::string_view run_from;     // the directory to run the tool from
  std::span<const FileUse> files;
  std::span<const Option> options;
  std::span<const ExitStatus> exit_statuses;
};

// The options given on a valid command line, by long name; the last of a repeated option wins.
class Arguments {
 public:
  bool has(std::string_view long_name) const;
  // The value of an option that takes one; nothing where it was not given.
  std::optional<std::string_view> value(std::string_view long_name) const;
  void set(std::string_view long_name, std::string_view value);

 private:
  std::vector<std::pair<std::string_view, std::string_view>> given_;
};

// Where parsing ends without a run: the text to print, where to print it and the exit status.
struct Stop {
  std::string text;
  bool to_stderr = false;
  int status = 0;
};

// The usage error of a tool: "<tool>: <what>" and the pointer to --help, status 2.
Stop usage_error(const Tool& tool, std::string_view what);

// The usage text that --help prints.
std::string help_text(const Tool& tool);

// Checks the whole command line: the options given, or the stop that -h/--help (which wins
// over everything else), --version or a usage error asks for.
[[nodiscard]] std::expected<Arguments, Stop> parse(const Tool& tool, int argc, char** argv);

// Prints a stop and returns its exit status, for a tool's main.
int finish(const Stop& stop);

}  // namespace common::cli
