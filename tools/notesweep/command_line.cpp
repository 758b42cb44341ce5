/*
 * Describes the notesweep command to the shared parser and turns its arguments into RunOptions.
 * The constant tables and texts are gathered in kTool, which both the parse and the usage error
 * use. The accepted values of --format and --fail-on come from the same tables in which
 * parse_command_line then looks the value up, so a value the parser lets through has a row.
 */
#include "command_line.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "common/version.hpp"

namespace notesweep {

namespace {

// The option values, in the order of their tables.
constexpr auto kFormats = [] {
  // Built at compile time from kFormatRows, so a new row there becomes a --format value with no
  // change here; the formats listed in the help text are written by hand.
  std::array<std::string_view, std::size(kFormatRows)> names{};
  std::ranges::transform(kFormatRows, names.begin(), &FormatRow::name);
  return names;
}();
constexpr auto kFailOnPriorities = [] {
  std::array<std::string_view, kPriorityNames.size()> names{};
  std::ranges::transform(kPriorityNames, names.begin(), &PriorityNames::option);
  return names;
}();

// The --fail-on help spells its exit status out as 3 and has to agree with kFailOnStatus. --output
// has no list of choices, so parse_command_line checks its value itself.
constexpr common::cli::Option kOptions[] = {
    {"format", 0, "FORMAT", "markdown (the default), json, sarif or github", kFormats},
    {"output", 0, "PATH", "where the report goes; - for standard output"},
    {"fail-on", 0, "PRIORITY", "exit 3 when a marker of PRIORITY or above is found",
     kFailOnPriorities},
};

constexpr common::cli::FileUse kFiles[] = {
    {"..", "read: every *.rs and *.md file below it"},
    {"TODO_RESOLUTION_REPORT.md", "written whole, or the --output file instead"},
};

constexpr common::cli::ExitStatus kStatuses[] = {
    {0, "success"},
    {1, ".. cannot be listed or the report cannot be written"},
    {2, "a usage error; nothing is read or written"},
    {kFailOnStatus, "--fail-on: a marker of that priority or above was found"},
    {101, "standard output could not be written"},
};

// The markers, passed-over paths and defaults named here are plain text that nothing derives from
// the scan, so a change in behaviour needs a change here too.
constexpr std::string_view kDescription =
    "Finds the comment markers // TODO, // FIXME, // XXX, // HACK, // BUG, /* TODO and\n"
    "/* FIXME in the workspace above the working directory and writes a report that gives\n"
    "each a priority (high, medium, low), a category and a suggested resolution, with\n"
    "counts by marker type, priority and category.\n"
    "\n"
    "The scan follows symbolic links, does not enter directories named target or .git,\n"
    "and passes over files whose path contains examples/, test_, TODO_ or\n"
    "FRONTEND_CODEGEN.md, files it cannot read and files that are not UTF-8.\n"
    "\n"
    "The report is Markdown unless --format asks for json, sarif or github. SARIF 2.1.0\n"
    "has one result per marker, its level error, warning or note by priority, its path\n"
    "relative to .. and a fingerprint that lines added elsewhere in the file do not\n"
    "change. github prints one GitHub Actions workflow command per marker (::error,\n"
    "::warning or ::notice), on standard output unless --output says otherwise. The\n"
    "report replaces TODO_RESOLUTION_REPORT.md, or the --output path, whole; with\n"
    "--output - it goes to standard output and the progress lines to standard error.\n"
    "--fail-on takes high, medium or low and is checked after the report is written.";

// The row whose `field` the parser accepted as the option's value.
template <typename Row, std::size_t N, typename Field>
const Row& row_named(const std::array<Row, N>& rows, Field field, std::string_view name) {
  // The result of find is dereferenced without a test for the end, so name must be in the table.
  // The reference is to the caller's table, not to a copy.
  return *std::ranges::find(rows, name, field);
}
// The same lookup for a built-in array, which the std::array overload does not accept.
template <typename Row, std::size_t N, typename Field>
const Row& row_named(const Row (&rows)[N], Field field, std::string_view name) {
  return *std::ranges::find(rows, name, field);
}

}  // namespace

const common::cli::Tool kTool = {
    "notesweep", "[OPTION]...", kDescription, "any directory of the workspace, usually a crate",
    kFiles,      kOptions,      kStatuses,
};

std::expected<RunOptions, common::cli::Stop> parse_command_line(int argc, char** argv) {
  auto args = common::cli::parse(kTool, argc, argv);
  if (!args) return std::unexpected(std::move(args.error()));
  RunOptions options;
  options.version = common::version;
  // The parser has checked the values of options with choices.
  if (auto format = args->value("format")) {
    options.format = row_named(kFormatRows, &FormatRow::name, *format).format;
    // Workflow commands take effect only on standard output.
    if (options.format == ReportFormat::Github) options.output = "-";
  }
  // Read after the format so that an explicit path replaces the one set for github: --format
  // github --output a.txt ends with a.txt.
  if (auto output = args->value("output")) {
    if (output->empty())
      return std::unexpected(common::cli::usage_error(kTool, "empty output path"));
    options.output = *output;
  }
  if (auto fail_on = args->value("fail-on")) {
    options.fail_on = row_named(kPriorityNames, &PriorityNames::option, *fail_on).priority;
  }
  return options;
}

}  // namespace notesweep
