/*
 * Runs the command-line parser and the help renderer in-process against a small made-up tool,
 * demo, and compares their text in full. The CliParse tests go through a local helper that turns a
 * list of strings into an argc and argv pair; what comes back is either the options given or a
 * Stop, which carries the text, the stream and the exit status instead of printing and exiting.
 * The CliHelp tests need no command line and render the tool's tables directly. Since these tables
 * feed both groups, a changed option or description alters the expected strings in several tests.
 */
#include "common/cli.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "common/version.hpp"
#include "golden.hpp"

namespace {

using common::cli::Arguments;
using common::cli::Stop;

constexpr std::string_view kFormats[] = {"markdown", "json"};
// A 0 in the second field means no short form, and an empty third field makes the option a flag
// that refuses a value. Only format has a closed list of values, which the error for a wrong one
// quotes.
constexpr common::cli::Option kOptions[] = {
    {"diff", 0, {}, "print a diff"},
    {"format", 0, "FORMAT", "the report's format", kFormats},
    {"output", 'o', "PATH", "where the report goes"},
};
constexpr common::cli::FileUse kFiles[] = {{"src/lib.rs", "read and rewritten"}};
constexpr common::cli::ExitStatus kStatuses[] = {{0, "success"}, {2, "a usage error"}};
constexpr common::cli::Tool kTool = {
    "demo", "[OPTION]...", "Mends a file.", "the workspace root", kFiles, kOptions, kStatuses,
};

std::expected<Arguments, Stop> parse(std::vector<std::string> given) {
  // Values are views into the command line, which lives as long as a process does.
  static std::list<std::vector<std::string>> command_lines;
  // Each call keeps its strings in a list node of its own, which later calls don't move, so an
  // earlier result stays readable.
  std::vector<std::string>& args = command_lines.emplace_back(std::move(given));
  // The program name goes in before any pointer is taken: inserting shifts the strings and may
  // reallocate them, which would leave the pointers dangling.
  args.insert(args.begin(), "demo");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  // As in main, argv ends with a null that argc doesn't count: {"--diff"} gives argc 2 and three
  // pointers.
  argv.push_back(nullptr);
  return common::cli::parse(kTool, static_cast<int>(args.size()), argv.data());
}

std::string usage(std::string_view what) {
  return "demo: " + std::string(what) + "\nTry 'demo --help' for more information.\n";
}

TEST(CliParse, RefusesWhatIsNotAnOptionWithStatus2) {
  struct Case {
    std::vector<std::string> args;
    std::string what;
  };
  // A control character or a byte that isn't valid UTF-8 switches the echo to the $'...' form with
  // octal escapes, so \xff becomes \377, while valid é stays as it is. A quote alone doesn't
  // switch it, but is escaped once the form is in use. The literal after \x9b is split because the
  // hex escape would otherwise take in the 2.
  const Case cases[] = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"stray"}, "extra operand 'stray'"},
      {{"--diff", "a", "b"}, "extra operand 'a'"},
      {{"--output"}, "option '--output' requires an argument"},
      {{"-o"}, "option requires an argument -- 'o'"},
      {{"--diff=yes"}, "option '--diff' doesn't allow an argument"},
      {{"--version=2"}, "option '--version' doesn't allow an argument"},
      {{"--format", "xml"}, "invalid argument 'xml' for '--format' (valid: markdown, json)"},
      {{"--", "--diff"}, "extra operand '--diff'"},
      // What is echoed never reaches the terminal raw.
      {{"\x1b[2J"}, "extra operand $'\\033[2J'"},
      {{"a'b\n\\"}, "extra operand $'a\\'b\\n\\\\'"},
      {{"--\x1b]0;x\a"}, "unrecognized option $'--\\033]0;x\\a'"},
      {{"--format", "\tx\x7f"},
       "invalid argument $'\\tx\\177' for '--format' (valid: markdown, json)"},
      {{"-\x9b"}, "invalid option -- $'\\233'"},
      {{"\xc2\x9b"
        "2J",
        "x"},
       "extra operand $'\\302\\2332J'"},
      {{"caf\xc3\xa9 \xff"}, "extra operand $'caf\xc3\xa9 \\377'"},
      {{"caf\xc3\xa9 it's"}, "extra operand 'caf\xc3\xa9 it's'"},
  };
  for (const Case& c : cases) {
    auto parsed = parse(c.args);
    // Fatal, because error() may not be read on a result that holds a value.
    ASSERT_FALSE(parsed) << c.what;
    EXPECT_EQ(parsed.error().text, usage(c.what));
    EXPECT_TRUE(parsed.error().to_stderr);
    EXPECT_EQ(parsed.error().status, 2);
  }
}

// Help wins whether the bad option, operand or --version comes before it, and the abbreviation
// --he counts as --help.
TEST(CliParse, HelpWinsOverEverythingElse) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--bogus", "-h"}, {"stray", "--help"}, {"--version", "--he"}}) {
    auto parsed = parse(args);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text, common::cli::help_text(kTool));
    EXPECT_FALSE(parsed.error().to_stderr);
    EXPECT_EQ(parsed.error().status, 0);
  }
}

TEST(CliParse, HelpAfterAnOperandIsSeenWhateverTheEnvironment) {
  ::setenv("POSIXLY_CORRECT", "1", 1);
  // With POSIXLY_CORRECT set, getopt stops at the first operand and would leave --help unseen. The
  // variable is removed before the assertions, as a fatal one returns early and would leak it into
  // later tests.
  auto parsed = parse({"stray", "--help"});
  ::unsetenv("POSIXLY_CORRECT");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().status, 0);
}

// Errors on either side of --version lose to it, including the --diff=yes that follows it.
TEST(CliParse, VersionComesFromTheProjectAndWinsOverAllButHelp) {
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--version"}, {"--bogus", "--version"}, {"stray", "--version", "--diff=yes"}}) {
    auto parsed = parse(args);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text, "demo " + std::string(common::version) + "\n" +
                                       std::string(testing_support::kCopyrightLines));
    EXPECT_EQ(parsed.error().status, 0);
  }
  EXPECT_EQ(common::version.find_first_not_of("0123456789."), std::string_view::npos);
}

TEST(CliParse, HandsBackTheOptionsGiven) {
  // The short and long spellings fill the same option and the last one wins, so "first" is
  // dropped.
  auto parsed = parse({"--diff", "-o", "first", "--output=last", "--format=json"});
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->has("diff"));
  EXPECT_EQ(parsed->value("output"), "last");
  EXPECT_EQ(parsed->value("format"), "json");
  EXPECT_FALSE(parsed->value("nothing"));

  auto empty = parse({});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->has("diff"));
}

TEST(CliHelp, HasTheHeadingsAManualPageIsMadeFrom) {
  // The descriptions line up two columns after the longest entry, --format=FORMAT, and options
  // without a short form are indented to keep the long names aligned.
  EXPECT_EQ(common::cli::help_text(kTool),
            "Usage: demo [OPTION]...\n"
            "Mends a file.\n"
            "\n"
            "Run it from the workspace root; the paths below are relative to it.\n"
            "\n"
            "Options:\n"
            "  -h, --help           print this help and exit\n"
            "      --version        print the version and exit\n"
            "      --diff           print a diff\n"
            "      --format=FORMAT  the report's format\n"
            "  -o, --output=PATH    where the report goes\n"
            "\n"
            "Files:\n"
            "  src/lib.rs  read and rewritten\n"
            "\n"
            "Exit status:\n"
            "  0  success\n"
            "  2  a usage error\n");
}

// With a summary, --help is one screen and the rest is the manual page's alone.
TEST(CliHelp, WithASummaryIsTheUsageTheOptionsAndExamples) {
  constexpr common::cli::Example kExamples[] = {{"demo -o out", "mends into out"}};
  common::cli::Tool tool = kTool;
  tool.summary = "Mends.";
  tool.examples = kExamples;
  EXPECT_EQ(common::cli::help_text(tool),
            "Usage: demo [OPTION]...\n"
            "Mends.\n"
            "\n"
            "Options:\n"
            "  -h, --help           print this help and exit\n"
            "      --version        print the version and exit\n"
            "      --diff           print a diff\n"
            "      --format=FORMAT  the report's format\n"
            "  -o, --output=PATH    where the report goes\n"
            "\n"
            "Examples:\n"
            "  demo -o out\n"
            "      mends into out\n"
            "\n"
            "The manual page, man demo, says the rest: each option at length, the files and\n"
            "the exit statuses.\n");
  // The summary and examples leave the manual text alone: it equals the full help of the tool that
  // has neither.
  EXPECT_EQ(common::cli::manual_text(tool), common::cli::help_text(kTool));
}

TEST(CliHelp, WrapsParagraphsToEightyColumns) {
  std::string words;
  // Numbers from 10 up give words of six columns but seven bytes. Eleven of them with spaces fill
  // 76 columns; a wrap that counted bytes would stop at ten, 69 columns, and fail the lower bound
  // below.
  for (int i = 0; i < 40; ++i) words += "wörd" + std::to_string(i) + " ";
  const std::string description = words + "\n\nSecond.";
  const common::cli::Tool tool = {"demo", "", description, "here", {}, {}, {}};
  const std::string help = common::cli::help_text(tool);
  const std::size_t start = help.find('\n') + 1;
  // The match also shows that the paragraph's trailing space is trimmed and the blank line between
  // paragraphs kept.
  const std::size_t end = help.find("\n\nSecond.\n\nRun it from here;");
  ASSERT_NE(end, std::string::npos) << help;
  const std::vector<std::string> lines =
      testing_support::lines_of(std::string_view(help).substr(start, end - start));
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Each ö is two bytes and one column.
    const auto columns = lines[i].size() - std::ranges::count(lines[i], '\xC3');
    EXPECT_LE(columns, 79u) << lines[i];
    // The last line holds only what is left over, so it may be short.
    if (i + 1 < lines.size()) {
      EXPECT_GT(columns, 70u) << lines[i];
    }
    joined += lines[i] + " ";
  }
  // Joining the lines with single spaces must restore the input, so wrapping lost, repeated or
  // reordered no word.
  EXPECT_EQ(joined, words);
}

}  // namespace
