#include "common/cli.hpp"

#include <getopt.h>

#include <algorithm>
#include <string>

#include "common/entry.hpp"
#include "common/text_utf8.hpp"
#include "common/version.hpp"

namespace common::cli {

namespace {

// The table in parse spells these two names as literals, so a rename has to be made in both
// places.
constexpr std::string_view kHelpName = "help";
constexpr std::string_view kVersionName = "version";
constexpr std::string_view kHelpLine = "print this help and exit";
constexpr std::string_view kVersionLine = "print the version and exit";
// What --version prints after the version line, as GNU tools do.
constexpr std::string_view kCopyright =
    "Copyright (C) 2026 Seed 93f0c636 maintainers\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n";

// getopt_long reports a long option by this value plus its index; short forms report their
// character, so the two never meet.
constexpr int kLongOnlyBase = 256;
// 255 lies below the base, so by_val does not take it for an index, and above the ASCII characters
// used as short names.
constexpr int kVersionValue = kLongOnlyBase - 1;

// Paragraphs are wrapped to fit a terminal of 80 columns.
constexpr std::size_t kWidth = 79;

// `left` is composed for each row and owned; `right` is a view whose text must outlive the row.
struct Row {
  std::string left;
  std::string_view right;
};

// The first pass finds the widest left column, the second pads each row to it plus two spaces.
// With only "-h, --help" (10) and "    --version" (13), the help row gets 13 - 10 + 2 = 5 spaces.
void append_rows(std::string& out, std::string_view heading, const std::vector<Row>& rows) {
  std::size_t width = 0;
  for (const Row& row : rows) width = std::max(width, row.left.size());
  out.append(heading);
  out.append(":\n");
  for (const Row& row : rows) {
    out.append("  ");
    out.append(row.left);
    out.append(width - row.left.size() + 2, ' ');
    out.append(row.right);
    out.push_back('\n');
  }
}

std::string option_left(char short_name, std::string_view long_name, std::string_view value) {
  // Both forms take four columns, so the long names line up whether or not there is a short one.
  std::string left = short_name ? std::string{'-', short_name, ',', ' '} : std::string(4, ' ');
  left.append("--");
  left.append(long_name);
  if (!value.empty()) {
    left.push_back('=');
    left.append(value);
  }
  return left;
}

// How an option was written, for a message: "--output" or "-o".
std::string spelled(const Option& option, bool long_form) {
  if (long_form || !option.short_name) return "--" + std::string(option.long_name);
  return std::string{'-', option.short_name};
}

// The length of the character that starts `text`, or 0 where its bytes are no valid UTF-8
// or it is a control character (C0, DEL or C1), which a terminal could act on.
std::size_t printable_length(std::string_view text) {
  // `text` must not be empty; both loops in quoted ensure that.
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0x20 || lead == 0x7F) return 0;
  if (lead < 0x80) return 1;
  // The lead byte gives the length: 0xE2, which starts a euro sign, gives 3. A stray continuation
  // byte gets 2 here and is left for the UTF-8 check to refuse.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (text.size() < length || !is_valid_utf8(text.substr(0, length))) return 0;
  // C1 characters are encoded as C2 80 to C2 9F; C2 A0, the no-break space, is let through.
  const bool c1 = lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
  return c1 ? 0 : length;
}

void append_escaped(std::string& out, unsigned char byte) {
  constexpr std::string_view kNamed = "abtnvfr";  // escapes of bytes 7 to 13
  out.push_back('\\');
  if (byte >= '\a' && byte <= '\r') {
    out.push_back(kNamed[byte - '\a']);
    return;
  }
  // Three octal digits are written even for small values, so a digit that follows in the text
  // cannot be read as part of the escape. ESC, 27, becomes \033.
  out.push_back(static_cast<char>('0' + (byte >> 6)));
  out.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
  out.push_back(static_cast<char>('0' + (byte & 7)));
}

bool is_long_form(std::string_view arg) { return arg.starts_with("--"); }

// Needs an argument that passed is_long_form. "--color=red" gives "color"; without '=' find
// returns npos and the whole rest is taken.
std::string_view long_name_of(std::string_view arg) {
  arg.remove_prefix(2);
  return arg.substr(0, arg.find('='));
}

// The options whose long name begins with what was typed: getopt_long takes an unambiguous
// abbreviation.
std::size_t prefix_matches(const Tool& tool, std::string_view typed) {
  std::size_t count = 0;
  // Help and version are counted apart because they are not in tool.options. With an option
  // "verbose", typing "ver" counts 2, which parse reports as ambiguous.
  for (std::string_view name : {kHelpName, kVersionName}) count += name.starts_with(typed);
  for (const Option& option : tool.options) count += option.long_name.starts_with(typed);
  return count;
}

std::string choice_list(std::span<const std::string_view> choices) {
  std::string list;
  for (std::string_view choice : choices) {
    if (!list.empty()) list.append(", ");
    list.append(choice);
  }
  return list;
}

// Appends paragraphs (separated by an empty line) wrapped at word boundaries; a word longer
// than a line stays whole.
void append_wrapped(std::string& out, std::string_view text) {
  // Starting at column 0 assumes that `out` ends at the start of a line.
  std::size_t column = 0;
  while (!text.empty()) {
    // Tested before the single newline below, which would otherwise swallow the paragraph break as
    // plain white space.
    if (text.starts_with("\n\n")) {
      out.append("\n\n");
      column = 0;
      text.remove_prefix(2);
      continue;
    }
    if (text.front() == ' ' || text.front() == '\n') {
      text.remove_prefix(1);
      continue;
    }
    const std::size_t end = std::min(text.find_first_of(" \n"), text.size());
    // Columns count characters, not the bytes of their UTF-8 encoding.
    std::size_t width = 0;
    for (char c : text.substr(0, end)) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // The 1 is the space before the word: at column 70 a word of 8 ends at 79 and stays, one of 9
    // wraps. Testing column > 0 keeps an overlong word from leaving an empty line before it.
    if (column > 0 && column + 1 + width > kWidth) {
      out.push_back('\n');
      column = 0;
    } else if (column > 0) {
      out.push_back(' ');
      ++column;
    }
    out.append(text.substr(0, end));
    column += width;
    text.remove_prefix(end);
  }
}

}  // namespace

std::string quoted(std::string_view text) {
  bool plain = true;
  for (std::size_t i = 0; i < text.size() && plain;) {
    const std::size_t length = printable_length(text.substr(i));
    plain = length > 0;
    i += length;
  }
  if (plain) {
    std::string out(1, '\'');
    return out.append(text).append(1, '\'');
  }
  std::string out = "$'";
  while (!text.empty()) {
    const std::size_t length = printable_length(text);
    if (length == 0) {
      append_escaped(out, static_cast<unsigned char>(text.front()));
      text.remove_prefix(1);
      continue;
    }
    if (text.front() == '\\' || text.front() == '\'') out.push_back('\\');
    out.append(text.substr(0, length));
    text.remove_prefix(length);
  }
  out.push_back('\'');
  return out;
}

bool Arguments::has(std::string_view long_name) const {
  return std::ranges::any_of(given_, [&](const auto& given) { return given.first == long_name; });
}

std::optional<std::string_view> Arguments::value(std::string_view long_name) const {
  // Searching from the back makes the last occurrence win. A flag that was given yields an empty
  // view, not nullopt.
  for (auto it = given_.rbegin(); it != given_.rend(); ++it) {
    if (it->first == long_name) return it->second;
  }
  return std::nullopt;
}

std::vector<std::string_view> Arguments::values(std::string_view long_name) const {
  std::vector<std::string_view> found;
  for (const auto& [name, value] : given_) {
    if (name == long_name) found.push_back(value);
  }
  return found;
}

void Arguments::set(std::string_view long_name, std::string_view value) {
  // Appends without replacing, since values() needs the earlier occurrences too.
  given_.emplace_back(long_name, value);
}

// `what` is inserted unchanged, so callers pass text from the command line through quoted first.
Stop usage_error(const Tool& tool, std::string_view what) {
  std::string text(tool.name);
  text.append(": ");
  text.append(what);
  text.append("\nTry '");
  text.append(tool.name);
  text.append(" --help' for more information.\n");
  return Stop{std::move(text), true, 2};
}

std::vector<OptionRow> option_rows(const Tool& tool) {
  std::vector<OptionRow> rows;
  rows.push_back({option_left('h', kHelpName, {}), kHelpLine});
  rows.push_back({option_left(0, kVersionName, {}), kVersionLine});
  for (const Option& option : tool.options) {
    rows.push_back(
        {option_left(option.short_name, option.long_name, option.value_name), option.help});
  }
  return rows;
}

namespace {

void append_usage(std::string& out, const Tool& tool) {
  out.append("Usage: ");
  out.append(tool.name);
  if (!tool.synopsis.empty()) {
    out.push_back(' ');
    out.append(tool.synopsis);
  }
  out.push_back('\n');
}

void append_options(std::string& out, const Tool& tool) {
  std::vector<Row> rows;
  for (OptionRow& row : option_rows(tool)) rows.push_back({std::move(row.spelled), row.help});
  append_rows(out, "Options", rows);
}

// Each example's command, then what it does below it, indented further.
void append_examples(std::string& out, std::span<const Example> examples) {
  out.append("Examples:\n");
  for (const Example& example : examples) {
    out.append("  ").append(example.command).append("\n");
    out.append("      ").append(example.does).append("\n");
  }
}

}  // namespace

std::string help_text(const Tool& tool) {
  if (tool.summary.empty()) return manual_text(tool);
  std::string out;
  append_usage(out, tool);
  append_wrapped(out, tool.summary);
  out.append("\n\n");
  append_options(out, tool);
  if (!tool.examples.empty()) {
    out.push_back('\n');
    append_examples(out, tool.examples);
  }
  out.push_back('\n');
  append_wrapped(out, "The manual page, man " + std::string(tool.name) +
                          ", says the rest: each option at length, the files and the exit "
                          "statuses.");
  out.push_back('\n');
  return out;
}

std::string manual_text(const Tool& tool) {
  std::string out;
  append_usage(out, tool);
  std::string text(tool.description);
  text.append("\n\nRun it from ");
  text.append(tool.run_from);
  text.append("; the paths below are relative to it.");
  append_wrapped(out, text);
  out.append("\n\n");
  append_options(out, tool);

  std::vector<Row> rows;
  for (const FileUse& file : tool.files) rows.push_back({std::string(file.path), file.use});
  out.push_back('\n');
  append_rows(out, "Files", rows);

  rows.clear();
  for (const ExitStatus& exit : tool.exit_statuses) {
    rows.push_back({std::to_string(exit.status), exit.meaning});
  }
  out.push_back('\n');
  append_rows(out, "Exit status", rows);
  return out;
}

namespace {

// getopt_long's view of a tool's options.
struct GetoptTable {
  explicit GetoptTable(const Tool& tool) {
    names.reserve(tool.options.size());
    table.push_back({"help", no_argument, nullptr, 'h'});
    table.push_back({"version", no_argument, nullptr, kVersionValue});
    for (std::size_t i = 0; i < tool.options.size(); ++i) {
      const Option& opt = tool.options[i];
      names.emplace_back(opt.long_name);
      int has_arg = opt.value_name.empty() ? no_argument : required_argument;
      int val = opt.short_name ? opt.short_name : kLongOnlyBase + static_cast<int>(i);
      table.push_back({names.back().c_str(), has_arg, nullptr, val});
      if (opt.short_name) {
        shorts.push_back(opt.short_name);
        if (has_arg == required_argument) shorts.push_back(':');
      }
    }
    table.push_back({nullptr, 0, nullptr, 0});
  }

  // The names must outlive the table, which holds C strings.
  std::vector<std::string> names;
  std::vector<option> table;
  // "-": operands come back in place, as option 1, so that an option after one is still
  // seen and POSIXLY_CORRECT in the environment changes nothing; ":": a missing value is
  // told apart from an unknown option.
  std::string shorts = "-:h";
};

// The option getopt_long reported by `val`, if it is one of the tool's own.
const Option* option_of(const Tool& tool, int val) {
  if (val >= kLongOnlyBase) return &tool.options[static_cast<std::size_t>(val - kLongOnlyBase)];
  for (const Option& opt : tool.options) {
    if (opt.short_name == val) return &opt;
  }
  return nullptr;
}

// What is wrong where getopt_long reports '?': `last` is the argument it stopped at.
std::string refused_option(const Tool& tool, std::string_view last) {
  if (optopt == 0 && is_long_form(last)) {
    std::string_view typed = long_name_of(last);
    if (prefix_matches(tool, typed) > 1) {
      return "option " + quoted("--" + std::string(typed)) + " is ambiguous";
    }
    return "unrecognized option " + quoted(last);
  }
  if (const Option* opt = option_of(tool, optopt); opt != nullptr) {
    return "option '--" + std::string(opt->long_name) + "' doesn't allow an argument";
  }
  if (optopt == kVersionValue || optopt == 'h') {
    return "option '--" + std::string(optopt == 'h' ? kHelpName : kVersionName) +
           "' doesn't allow an argument";
  }
  return "invalid option -- " + quoted(std::string(1, static_cast<char>(optopt)));
}

// What is wrong where getopt_long reports ':', a missing value.
std::string missing_value(const Tool& tool, std::string_view last) {
  const Option* opt = option_of(tool, optopt);
  if (opt == nullptr) return "option requires an argument";
  if (!opt->short_name || is_long_form(last)) {
    return "option '--" + std::string(opt->long_name) + "' requires an argument";
  }
  return std::string("option requires an argument -- '") + opt->short_name + "'";
}

std::string version_text(const Tool& tool) {
  std::string text(tool.name);
  text.push_back(' ');
  text.append(common::version);
  text.push_back('\n');
  text.append(kCopyright);
  return text;
}

}  // namespace

std::expected<Arguments, Stop> parse(const Tool& tool, int argc, char** argv) {
  const GetoptTable getopt(tool);
  Arguments arguments;
  bool help = false;
  bool version = false;
  std::optional<Stop> error;
  auto fail = [&](std::string what) {
    if (!error) error = usage_error(tool, what);
  };
  auto operand = [&](std::string_view text) {
    if (tool.takes_operands) {
      arguments.add_operand(text);
    } else {
      fail("extra operand " + quoted(text));
    }
  };

  opterr = 0;
  optind = 0;  // a fresh scan, also when a test parses twice
  for (;;) {
    int c = getopt_long(argc, argv, getopt.shorts.c_str(), getopt.table.data(), nullptr);
    if (c == -1) break;
    std::string_view last = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    if (c == 1) {
      operand(optarg);
    } else if (c == 'h') {
      help = true;
    } else if (c == kVersionValue) {
      version = true;
    } else if (c == '?') {
      fail(refused_option(tool, last));
    } else if (c == ':') {
      fail(missing_value(tool, last));
    } else if (const Option* opt = option_of(tool, c); opt != nullptr) {
      std::string_view value = optarg != nullptr ? std::string_view(optarg) : std::string_view();
      if (!opt->choices.empty() && std::ranges::find(opt->choices, value) == opt->choices.end()) {
        fail("invalid argument " + quoted(value) + " for '" + spelled(*opt, is_long_form(last)) +
             "' (valid: " + choice_list(opt->choices) + ")");
      }
      arguments.set(opt->long_name, value);
    }
  }
  // What follows "--" is operands only; of extra ones, the first is named.
  for (int i = optind; i < argc && (tool.takes_operands || !error); ++i) operand(argv[i]);

  // --help, then --version, win over everything else on the line.
  if (help) return std::unexpected(Stop{help_text(tool), false, 0});
  if (version) return std::unexpected(Stop{version_text(tool), false, 0});
  if (error) return std::unexpected(std::move(*error));
  return arguments;
}

std::expected<Mode, Stop> preview_mode(const Tool& tool, int argc, char** argv) {
  auto arguments = parse(tool, argc, argv);
  // Help, version and usage errors pass through unchanged for the caller to hand to finish.
  if (!arguments) return std::unexpected(std::move(arguments).error());
  const bool diff = arguments->has("diff");
  const bool check = arguments->has("check");
  if (diff && check) return Mode::DiffCheck;
  if (diff) return Mode::Diff;
  if (check) return Mode::Check;
  return Mode::Run;
}

int finish(const Stop& stop) {
  if (stop.to_stderr) {
    print_error(stop.text);
  } else {
    print(stop.text);
  }
  return stop.status;
}

}  // namespace common::cli
