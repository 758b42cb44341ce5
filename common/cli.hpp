#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_use.hpp"
#include "common/mode.hpp"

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

using common::FileUse;

struct ExitStatus {
  int status;
  std::string_view meaning;
};

// A command line that --help shows, and what it does.
struct Example {
  std::string_view command;
  std::string_view does;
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
  // Whether operands are taken (what the synopsis names); else an operand is a usage error.
  bool takes_operands = false;
  // A tool whose --help is one screen: this paragraph in place of the description, the
  // options and these examples. The description, files and statuses are the manual page's.
  std::string_view summary = {};
  std::span<const Example> examples = {};
};

// The options given on a valid command line, by long name; the last of a repeated option wins.
// Values are views into argv.
class Arguments {
 public:
  bool has(std::string_view long_name) const;
  // The value of an option that takes one; nothing where it was not given.
  std::optional<std::string_view> value(std::string_view long_name) const;
  void set(std::string_view long_name, std::string_view value);
  // Every value of an option, in command-line order (a repeatable option's list).
  std::vector<std::string_view> values(std::string_view long_name) const;
  // The operands in command-line order.
  const std::vector<std::string_view>& operands() const { return operands_; }
  void add_operand(std::string_view operand) { operands_.push_back(operand); }

 private:
  std::vector<std::pair<std::string_view, std::string_view>> given_;
  std::vector<std::string_view> operands_;
};

// Where parsing ends without a run: the text to print, where to print it and the exit status.
struct Stop {
  std::string text;
  bool to_stderr = false;
  int status = 0;
};

// The usage error of a tool: "<tool>: <what>" and the pointer to --help, status 2.
Stop usage_error(const Tool& tool, std::string_view what);

// A text of the command line as a usage error echoes it: in single quotes, or where it holds
// a control character or bytes that are no UTF-8, in the shell's $'...' form with those
// escaped, so that nothing reaches the terminal raw.
std::string quoted(std::string_view text);

// The usage text that --help prints.
std::string help_text(const Tool& tool);

// A row of the help's option table: the option as spelled there ("-j, --jobs=N") and its line.
struct OptionRow {
  std::string spelled;
  std::string_view help;
};
// --help, --version, then the tool's options.
std::vector<OptionRow> option_rows(const Tool& tool);

// What the manual page is made from: the usage, the whole description, the options, the
// files and the exit statuses. A tool without a summary prints it as its --help.
std::string manual_text(const Tool& tool);

// Checks the whole command line: the options given, or the stop that -h/--help (which wins
// over everything else), --version or a usage error asks for.
[[nodiscard]] std::expected<Arguments, Stop> parse(const Tool& tool, int argc, char** argv);

// The options of the repair tools and generators, and the statuses they exit with.
inline constexpr Option kPreviewOptions[] = {
    {"diff", 0, {}, "print a unified diff of what a run would change and write nothing"},
    {"check",
     0,
     {},
     "print each file that a run would change and write nothing; with --diff, the diff; exit 3 on "
     "a change"},
};
inline constexpr ExitStatus kPreviewExitStatuses[] = {
    {0, "success; with --check, no file would change"},
    {1, "a file could not be read or written, or memory ran out"},
    {2, "the command line is wrong"},
    {3, "with --check, at least one file would change"},
    {101, "standard output could not be written"},
};
// The generators whose failed write ends them at once.
inline constexpr ExitStatus kStoppingExitStatuses[] = {
    {0, "success; with --check, the file is up to date"},
    {1, "memory ran out"},
    {2, "the command line is wrong"},
    {3, "with --check, the file would change"},
    {101, "the file or standard output could not be written"},
};

inline constexpr std::string_view kPreviewSynopsis = "[--diff] [--check]";
// Where the generators of one file are run from.
inline constexpr std::string_view kGeneratorRunFrom = "the directory that should receive the file";

// The command line of a tool whose only options are kPreviewOptions.
constexpr Tool preview_tool(std::string_view name, std::string_view run_from,
                            std::span<const FileUse> files, std::string_view description,
                            std::span<const ExitStatus> exit_statuses = kPreviewExitStatuses) {
  return {.name = name,
          .synopsis = kPreviewSynopsis,
          .description = description,
          .run_from = run_from,
          .files = files,
          .options = kPreviewOptions,
          .exit_statuses = exit_statuses};
}

// The mode a tool with kPreviewOptions is asked for; --diff with --check is DiffCheck.
[[nodiscard]] std::expected<Mode, Stop> preview_mode(const Tool& tool, int argc, char** argv);

// The exit status of a run that ended well: 3 for a check that found a file to change.
inline int run_status(Mode mode, bool changed) {
  return (mode == Mode::Check || mode == Mode::DiffCheck) && changed ? 3 : 0;
}

// Prints a stop and returns its exit status, for a tool's main.
int finish(const Stop& stop);

}  // namespace common::cli
