/*
 * Turns argv into a RunOptions, or into a Stop with the text and exit status to end on. The tables
 * at the top say which options exist and what the help tells of them; kTool gathers them for
 * common::cli::parse, which checks argv against them first. parse_command_line then fills the
 * options step by step, handing the blame and baseline groups to helpers, and the first step that
 * fails ends it. The steps depend on their order: --format chooses an output, --output replaces
 * it, and the colour choice reads the result. Paths are checked on disk last, once no usage error
 * is left.
 */
#include "cli/command_line.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>

#include "cli/blame_run.hpp"
#include "cli/type_options.hpp"
#include "common/version.hpp"
#include "scan/file_types.hpp"
#include "walk/operands.hpp"

namespace notesweep {

namespace {

// The option values, in the order of their tables.
constexpr auto kFormats = [] {
  // The size and the names both come from kFormatRows, so a row added there is offered as a value
  // of --format with no change here, and row_named finds a row for each name the parser lets
  // through.
  std::array<std::string_view, std::size(kFormatRows)> names{};
  std::ranges::transform(kFormatRows, names.begin(), &FormatRow::name);
  return names;
}();
constexpr auto kFailOnPriorities = [] {
  // Projects each row to its `option` spelling, the same member row_named searches by when
  // --fail-on is read.
  std::array<std::string_view, kPriorityNames.size()> names{};
  std::ranges::transform(kPriorityNames, names.begin(), &PriorityNames::option);
  return names;
}();

// The two values that wants_color compares with have names. "never" needs none: it is what remains
// when a value is neither of them.
constexpr std::string_view kColorAuto = "auto";
constexpr std::string_view kColorAlways = "always";
constexpr std::string_view kColors[] = {kColorAuto, kColorAlways, "never"};

// Each row gives the long name, the short letter or 0, the value's name or {} for a plain flag,
// the help text and, for some, the list of allowed values. The code below looks options up by the
// long name as a string, so a renamed row needs the same change at its args.has, args.value or
// args.values call. Only rows with a list have their values checked by the parser; a free value
// such as that of --jobs, --marker or --older-than is checked in this file.
constexpr common::cli::Option kOptions[] = {
    {"format", 0, "FORMAT", "markdown (the default), json, sarif, github, line or gitlab",
     kFormats},
    {"output", 0, "PATH", "where the report goes; - for standard output"},
    {"fail-on", 0, "PRIORITY", "exit 3 when a marker of PRIORITY or above is found",
     kFailOnPriorities},
    {"exclude", 0, "GLOB", "pass over what GLOB ignores as a .gitignore line (repeatable)"},
    {"gitignore", 0, {}, "also pass over what git's ignore files ignore"},
    {"jobs", 'j', "N", "use up to N threads, 0 for one per processor (the default)"},
    {"type", 't', "NAME", "scan the files of type NAME in its comment syntax (repeatable; all)"},
    {"type-not", 'T', "NAME", "do not scan the files of type NAME (repeatable)"},
    {"type-add", 0, "SPEC", "NAME:GLOB adds GLOB to type NAME; NAME:include:A,B joins types"},
    {"type-list", 0, {}, "print the file types, their globs and comment syntax, and exit"},
    {"glob", 'g', "GLOB", "scan only what GLOB matches; !GLOB passes over it (repeatable)"},
    {"ignore-case", 'i', {}, "find marker words in any case (todo, Fixme)"},
    {"max-depth", 0, "N", "descend at most N directories below each PATH"},
    {"color", 0, "WHEN", "colour --format line: auto (on a terminal), always or never", kColors},
    {"baseline", 0, "FILE", "mark markers new against an earlier JSON or SARIF report"},
    {"baseline-ref", 0, "REF", "mark markers new against the scan of git revision REF"},
    {"require-reference", 0, {}, "exit 3 when a marker (a new one) has no reference"},
    {"marker", 0, "WORD",
     "also find // WORD and /* WORD, or WORD in --type's comments (repeatable)"},
    {"blame", 0, {}, "give each marker the commit, author and date of its line's last change"},
    {"no-ignore-revs", 0, {}, "with --blame, pass over no commit of an ignore-revs file"},
    {"older-than", 0, "DURATION", "only markers older than DURATION: 90d, 26w, 2y (--blame)"},
    {"author", 0, "PATTERN", "only markers whose author holds PATTERN (repeatable; --blame)"},
};

// The report's name is also spelled out in kDescription, kSummary, kExamples and as kReportPath,
// so changing it means changing each of them.
constexpr common::cli::FileUse kFiles[] = {
    {"..", "read: every *.rs and *.md file below it, or --type's files, without a PATH"},
    {"TODO_RESOLUTION_REPORT.md", "written whole, or the --output file instead"},
};

// One row per cause and not per status, so 1 and kFailOnStatus stand here more than once. The
// stops made below for a bad PATH or output path use 1, and a malformed option goes through
// usage_error.
constexpr common::cli::ExitStatus kStatuses[] = {
    {0, "success"},
    {1, "a PATH cannot be read, resources ran out or the report cannot be written"},
    {1, "the --baseline file cannot be read or is not a report of notesweep"},
    {1, "--blame outside a git work tree, or its history cannot be read"},
    {2, "a usage error; nothing is read or written"},
    {kFailOnStatus, "--fail-on: a marker of that priority or above was found"},
    {kFailOnStatus, "--require-reference: a marker without a reference was found"},
    {101, "standard output could not be written"},
};

// One string joined from adjacent literals, where a line breaks only at an explicit \n and a lone
// "\n" makes the blank line between paragraphs. The text repeats defaults, value names and exit
// statuses that the tables and the parsing code hold, so a change of behaviour there has to be
// made here as well.
constexpr std::string_view kDescription =
    "Finds the comment markers // TODO, // FIXME, // XXX, // HACK, // BUG, /* TODO and\n"
    "/* FIXME in each PATH, or in the workspace above the working directory (..) where no\n"
    "PATH is given, and writes a report that gives each a priority (high, medium, low), a\n"
    "category and a suggested resolution, with counts by marker type, priority and category.\n"
    "\n"
    "A directory is walked; a file named as a PATH is scanned whatever its name. The report\n"
    "names each file by the PATH it was found under and the path below it\n"
    "(../vm-core/src/lib.rs for ../vm-core), PATH after PATH. A PATH that cannot be read\n"
    "is named on standard error and nothing is written.\n"
    "\n"
    "The walk follows symbolic links (a link back to a directory on the way is not walked\n"
    "again), does not enter directories named target or .git, and passes over files whose\n"
    "path below the PATH contains examples/, test_, TODO_ or FRONTEND_CODEGEN.md, files it\n"
    "cannot read and files that are not UTF-8. --exclude and --gitignore pass over more, as\n"
    "git check-ignore --no-index decides; --exclude comes first, so --exclude '!keep.rs'\n"
    "takes back a file that a .gitignore ignores. With --gitignore each git work tree met,\n"
    "the one around a PATH and each below it (a nested repository, a submodule), keeps its\n"
    "own .gitignore files, info/exclude and configuration, and the rules of the tree around\n"
    "it stop at its top. A PATH inside an ignored folder is walked all the same, as a file\n"
    "named as a PATH is scanned. Running out of descriptors or memory ends the run with an\n"
    "error and leaves the old report as it was.\n"
    "\n"
    "With --type (or --type-not, --glob, --ignore-case, --max-depth: every type) the walk\n"
    "reads the files of the types named instead, as a search of the tree would: only .git is\n"
    "passed over. Each file is read as its language writes comments: a marker word at the\n"
    "start of a comment's text, or of a line inside a block comment after its decoration\n"
    "(* # //), after any blanks and an optional @ (//TODO, # @FIXME, /* XXX), and never in\n"
    "a string or a heredoc; the word must end there (TODO: and TODO(#12) are markers, TODOS\n"
    "and BUGFIX are not), and the text ends where the comment does. Extensions that several\n"
    "types claim (.h, .m, .pp) are told apart by the file's first lines, a file without an\n"
    "extension by its #! line. A file that several of the types claim is read as the first\n"
    "of them in the order of --type-list (tab-separated); a file named as a PATH in its\n"
    "type's syntax, or in Rust's where no type claims it. Records have a column: JSON's in\n"
    "bytes, SARIF's and github's in characters. --format line prints path:line:col: level:\n"
    "TYPE(ref): text, as compilers do, coloured on a terminal (--color, NO_COLOR).\n"
    "\n"
    "With --jobs the report is the same, byte for byte, for any number of threads. Threads\n"
    "start as there is work for them, and where the system cannot start one the run goes on\n"
    "with those it has.\n"
    "\n"
    "The report is Markdown unless --format asks for json, sarif or github. SARIF 2.1.0\n"
    "has one result per marker, its level error, warning or note by priority, its path\n"
    "relative to the top of the git work tree the working directory lies in (outside one,\n"
    "to .. or, where PATHs are given, to the working directory), and a fingerprint that\n"
    "lines added elsewhere in the file do not change. github prints one GitHub Actions\n"
    "workflow command per marker (::error, ::warning or ::notice) with the same paths,\n"
    "then a ::notice that counts the markers by priority. json, sarif and github go to\n"
    "standard output unless --output says otherwise; Markdown replaces\n"
    "TODO_RESOLUTION_REPORT.md, or the --output path, whole, and --output - puts it on\n"
    "standard output. The progress lines then go to standard error. An --output path that\n"
    "cannot take the report is named before anything is scanned, and the report file is\n"
    "never scanned itself. Where GITHUB_STEP_SUMMARY names a file, the counts are appended\n"
    "to it as Markdown tables. --fail-on takes high, medium or low and is checked after the\n"
    "report is written.\n"
    "\n"
    "--baseline FILE compares the run with an earlier JSON or SARIF report of notesweep\n"
    "(- reads it from standard input; a pipe works): a marker whose fingerprint FILE holds\n"
    "is unchanged, any other is new, and the markers of FILE that are gone are resolved.\n"
    "Equal markers of one file are paired by their lines, so the one added is the new one,\n"
    "and the markers of a file that is gone are found again in the file it became. The\n"
    "report marks and counts them, github and gitlab show the new markers only, and\n"
    "--fail-on and --require-reference count new markers only. JSON and SARIF record what\n"
    "they cover: the work tree (its root commit, HEAD, the origin's URL), the PATHs from its\n"
    "top, the types and the marker words; a baseline's markers outside this run are neither\n"
    "resolved nor counted, a run wider than its baseline says so on standard error, and a\n"
    "report of another repository is an error. A FILE that cannot be read or is not such a\n"
    "report is named on standard error and nothing is written. --baseline-ref REF takes the\n"
    "scan of the git revision REF as the baseline instead, read from the repository's\n"
    "objects with this run's options and REF's .gitignore files: only the files that differ\n"
    "from the work tree are scanned at REF. A REF the clone lacks is an error that says\n"
    "what to fetch. A marker's reference is the label in parentheses right after its\n"
    "word, as in TODO(#123) or FIXME(alice): JSON and SARIF carry it, and\n"
    "--require-reference exits 3 after the report is written when a marker has none.\n"
    "--marker WORD, of ASCII letters, digits and _, also finds // WORD and /* WORD as\n"
    "markers of type WORD. In a pull request's job, --baseline-ref origin/main --fail-on\n"
    "medium --require-reference fails the job on what the change brings only; docs/ci/\n"
    "holds workflows for GitHub and GitLab.\n"
    "\n"
    "--blame gives each marker the commit that last changed its line, as git blame with the\n"
    "repository's configuration gives it: the commit, its author and e-mail after .mailmap,\n"
    "the author date and the summary line, in every format. The commits that\n"
    "blame.ignoreRevsFile names are passed over as git passes over them, and those of\n"
    ".git-blame-ignore-revs at the work tree's top where no configuration names a file\n"
    "(GitHub's convention); --no-ignore-revs passes over none. A line not committed is\n"
    "\"Not Committed Yet\", commit all zeros; in a shallow clone a line older than the\n"
    "history is given to the clone's boundary commit, marked so, with one warning.\n"
    "--older-than DURATION (90d, 26w, 2y) and --author PATTERN (a part of the name or the\n"
    "e-mail, repeatable) keep only those markers, in the report, its counts and for\n"
    "--fail-on and --require-reference; both imply --blame. Outside a git work tree\n"
    "--blame is an error and nothing is written.\n"
    "\n"
    "In CI, from the top of a repository, for a code-scanning upload:\n"
    "\n"
    "notesweep --gitignore --format sarif --output notes.sarif .";

// Restates the built-in markers and the default report name in short, so it has to be kept in step
// with kDescription.
constexpr std::string_view kSummary =
    "Finds the markers // TODO, // FIXME, // XXX, // HACK, // BUG, /* TODO and /* FIXME\n"
    "below each PATH or .., judges each and writes TODO_RESOLUTION_REPORT.md or standard\n"
    "output; --type reads other languages, --blame adds who and when.";

constexpr common::cli::Example kExamples[] = {
    {"cd vm-core && notesweep", "the workspace above vm-core, into ../TODO_RESOLUTION_REPORT.md"},
    {"notesweep --baseline-ref origin/main --format github --fail-on medium .",
     "in a pull request: the new markers only; exit 3 on one of medium or above"},
};

// The row whose `field` the parser accepted as the option's value.
template <typename Rows, typename Field>
const auto& row_named(const Rows& rows, Field field, std::string_view name) {
  // The result of find is dereferenced without a test for the end, so `name` must be in the table.
  // That holds for --format and --fail-on because their allowed values are built from these same
  // rows: `--fail-on medium` reaches the row whose `option` is "medium". The reference points into
  // `rows`, which must outlive it.
  return *std::ranges::find(rows, name, field);
}

// The text shown for a PATH that cannot be scanned.
std::string operand_errors(const std::vector<std::string>& operands) {
  // Goes through the whole list instead of stopping at the first failure, so one run names each
  // bad PATH on a line of its own: of three operands with two unreadable, two lines come back. An
  // empty result means that none failed, which includes a command line without a PATH.
  std::string text;
  for (const std::string& operand : operands) {
    auto checked = check_operand(operand);
    if (checked) continue;
    text.append(kTool.name).append(": ");
    append_path_text(text, operand);
    text.append(": ").append(checked.error().message()).append("\n");
  }
  return text;
}

}  // namespace

// The initialisers go by position, so their order has to follow the members of common::cli::Tool.
// It stands outside the unnamed namespace because the header declares it extern, and that
// declaration is also what lets operand_errors use it further up.
const common::cli::Tool kTool = {
    "notesweep",  "[OPTION]... [PATH]...",
    kDescription, "any directory of the workspace, usually a crate",
    kFiles,       kOptions,
    kStatuses,    true,
    kSummary,     kExamples,
};

namespace {

// Spelled as ASCII ranges, so the answer does not depend on the locale as that of std::isalnum
// does. The bytes of a non-ASCII UTF-8 character lie outside each range, so a word that holds one
// is refused.
bool is_word_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// --color: auto is a terminal's standard output, unless NO_COLOR or TERM=dumb says not to.
bool wants_color(std::optional<std::string_view> when, const std::string& output) {
  // A missing --color is treated just as `--color auto`.
  const std::string_view value = when.value_or(kColorAuto);
  // Decided before the terminal and the environment are looked at, so `always` colours output to a
  // file or a pipe too and overrides NO_COLOR.
  if (value == kColorAlways) return true;
  // `never` leaves here, being neither of the named values. For auto, the output must be standard
  // output and that must be a terminal, so a report sent to a file stays plain even when the run
  // was started from a terminal.
  if (value != kColorAuto || output != kStandardOutput || ::isatty(STDOUT_FILENO) != 1) {
    return false;
  }
  // An empty NO_COLOR counts as unset, while a non-empty one turns colour off whatever it says,
  // even `NO_COLOR=0`. A TERM that is not set does not stop colour; only the exact value dumb
  // does.
  const char* no_color = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  return (no_color == nullptr || *no_color == '\0') &&
         (term == nullptr || std::string_view(term) != "dumb");
}

// --blame and the choice by age and author, which imply it.
std::optional<common::cli::Stop> blame_options(const common::cli::Arguments& args,
                                               RunOptions& options) {
  // Set from the flag first and only ever raised to true below, so `--author ann` without --blame
  // still ends with blame on.
  options.blame = args.has("blame");
  // The option is negative and the field positive. It is recorded whether or not blame is on, so
  // --no-ignore-revs by itself is neither an error nor a reason to turn blame on.
  options.ignore_revs = !args.has("no-ignore-revs");
  if (auto duration = args.value("older-than")) {
    // The parsed value goes straight into the options, and an empty one ends the run. After this
    // function returns no stop, older_than is empty only where the option was not given.
    options.older_than = parse_duration(*duration);
    if (!options.older_than) {
      return common::cli::usage_error(
          kTool, "invalid duration " + common::cli::quoted(*duration) + " (as 90d, 26w or 2y)");
    }
    options.blame = true;
  }
  for (std::string_view author : args.values("author")) {
    // An empty pattern is a part of every name, so it would choose every marker; it is refused
    // instead of passing for a filter.
    if (author.empty()) return common::cli::usage_error(kTool, "empty author");
    options.authors.emplace_back(author);
    options.blame = true;
  }
  return std::nullopt;
}

// --baseline FILE or --baseline-ref REF, one of them.
std::expected<void, common::cli::Stop> baseline_options(const common::cli::Arguments& args,
                                                        RunOptions& options) {
  // An empty options.baseline stands for "no baseline file". This is why an empty path is refused
  // here, and why the test for both options below can rely on the field alone.
  if (auto baseline = args.value("baseline")) {
    if (baseline->empty())
      return std::unexpected(common::cli::usage_error(kTool, "empty baseline path"));
    options.baseline = *baseline;
  }
  if (auto ref = args.value("baseline-ref")) {
    if (ref->empty()) return std::unexpected(common::cli::usage_error(kTool, "empty revision"));
    // `--baseline old.json --baseline-ref main` stops here whichever comes first on the command
    // line, since the file is always read first in this function.
    if (!options.baseline.empty()) {
      return std::unexpected(
          common::cli::usage_error(kTool, "--baseline and --baseline-ref exclude each other"));
    }
    options.baseline_ref = *ref;
  }
  return {};
}

}  // namespace

std::expected<RunOptions, common::cli::Stop> parse_command_line(int argc, char** argv) {
  // From here on the names are known ones and the listed choices hold. Help, version and the
  // parser's own usage errors come back as the error and are passed on as they are.
  auto args = common::cli::parse(kTool, argc, argv);
  if (!args) return std::unexpected(std::move(args.error()));
  RunOptions options;
  options.version = common::version;
  // The parser has checked the values of options with choices.
  if (auto format = args->value("format")) {
    options.format = row_named(kFormatRows, &FormatRow::name, *format).format;
    // Workflow commands take effect only on standard output, and the machine-readable
    // forms go where a pipe or a CI step reads them.
    // A new string moved in: g++ 12 takes a copy into the old one for an overlap (-Wrestrict).
    if (options.format != ReportFormat::Markdown) options.output = std::string(kStandardOutput);
  }
  // Read after --format so that a path given outright wins: `--format json --output a.json` ends
  // with a.json, and `--format json` alone with standard output. With neither option the default
  // of RunOptions stays.
  if (auto output = args->value("output")) {
    if (output->empty())
      return std::unexpected(common::cli::usage_error(kTool, "empty output path"));
    options.output = *output;
  }
  // Without the option, fail_on keeps the value RunOptions starts with.
  if (auto fail_on = args->value("fail-on")) {
    options.fail_on = row_named(kPriorityNames, &PriorityNames::option, *fail_on).priority;
  }
  // Every processor unless -j says otherwise: -j 1 is one thread.
  options.scan.jobs = 0;
  if (auto jobs = args->value("jobs")) {
    // 0 is a valid count and means the same as leaving the option out; text that is no count is a
    // usage error and does not fall back to the default.
    auto count = parse_count(*jobs);
    if (!count) {
      return std::unexpected(
          common::cli::usage_error(kTool, "invalid number of jobs " + common::cli::quoted(*jobs)));
    }
    options.scan.jobs = *count;
  }
  // The order is kept because the globs work as lines of a .gitignore, where the last match
  // decides: `--exclude '*.rs' --exclude '!keep.rs'` still scans keep.rs.
  for (std::string_view glob : args->values("exclude")) options.scan.excludes.emplace_back(glob);
  // This helper gives back the message alone, so it is made a usage error here. A value means
  // failure, the reverse of the std::expected results around it.
  if (auto error = parse_type_options(*args, options.scan)) {
    return std::unexpected(common::cli::usage_error(kTool, *error));
  }
  // Has to follow --format and --output, because the automatic choice depends on where the report
  // finally goes.
  options.color = wants_color(args->value("color"), options.output);
  // A stop that is no failure: only the text is given, where the error stops below also set the
  // status. Options handled further down are not checked once the list is asked for, but those
  // above are, so a bad --jobs still wins over the list.
  if (args->has("type-list")) return std::unexpected(common::cli::Stop{file_type_list()});
  options.scan.gitignore = args->has("gitignore");
  for (std::string_view word : args->values("marker")) {
    // std::ranges::all_of is true for an empty range, so the empty word needs its own test. `A-B`
    // fails at the hyphen.
    if (word.empty() || !std::ranges::all_of(word, is_word_byte)) {
      return std::unexpected(
          common::cli::usage_error(kTool, "invalid marker word " + common::cli::quoted(word) +
                                              " (ASCII letters, digits and _ only)"));
    }
    // The five are found already; a word given twice is one marker.
    if (std::ranges::find(kMarkerTypes, word) == std::ranges::end(kMarkerTypes) &&
        std::ranges::find(options.scan.marker_words, word) == options.scan.marker_words.end()) {
      options.scan.marker_words.emplace_back(word);
    }
  }
  if (auto baselines = baseline_options(*args, options); !baselines) {
    return std::unexpected(std::move(baselines.error()));
  }
  options.require_reference = args->has("require-reference");
  // Here a value is the stop and nullopt means success, unlike baseline_options, where the error
  // carries the stop.
  if (auto stop = blame_options(*args, options)) return std::unexpected(std::move(*stop));
  // Without a PATH the list stays empty and the check below passes.
  for (std::string_view operand : args->operands()) options.scan.operands.emplace_back(operand);
  // Every PATH is checked before anything is read or written.
  if (std::string errors = operand_errors(options.scan.operands); !errors.empty()) {
    // The text already ends each line with a newline. The status is 1, that of a PATH that cannot
    // be read, and not the 2 of a usage error.
    return std::unexpected(common::cli::Stop{std::move(errors), true, 1});
  }
  // And where the report goes, before it is scanned.
  if (args->value("output") && options.output != kStandardOutput) {
    // Reached only for an --output path given outright. Standard output is no path to check, and
    // the default report path is not tested at this point.
    if (auto checked = check_output(options.output); !checked) {
      // The same form as a line of operand_errors: the tool's name, the path, then the reason.
      std::string text(kTool.name);
      text.append(": ");
      append_path_text(text, options.output);
      text.append(": ").append(checked.error().message()).append("\n");
      return std::unexpected(common::cli::Stop{std::move(text), true, 1});
    }
  }
  // What a caller can count on here: at most one of baseline and baseline_ref is set, no author is
  // empty, marker_words holds distinct ASCII words without the built-in ones, and each operand
  // passed its check.
  return options;
}

}  // namespace notesweep
