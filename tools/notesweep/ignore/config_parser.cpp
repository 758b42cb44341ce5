/*
 * Turns git configuration text into settings for a ConfigSink, and reads the booleans, keys and
 * quoted parameter lists that go with it. Bytes flow from ConfigInput::byte, which refills a
 * window or walks a held text, through next, which joins line ends, to ConfigParser::run and its
 * helpers, which all consume the same input in turn. Parsing reports no error of its own: run
 * stops at the first thing it cannot read, and the settings already handed over stand. A failed
 * read looks like the end of the input, so callers check ConfigInput::error afterwards.
 */
#include "ignore/config_parser.hpp"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace notesweep {

namespace {

// The window a file is read through.
constexpr std::size_t kWindow = std::size_t{64} << 10;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_key_char(int c) { return std::isalnum(c) != 0 || c == '-'; }

class ConfigParser {
 public:
  ConfigParser(ConfigInput& input, ConfigSink& sink) : input_(input), sink_(sink) {}

  void run() {
    int c = skip_byte_order_mark();
    std::string section;
    std::string name;
    ConfigValue value;
    for (;; c = input_.next()) {
      if (c == ConfigInput::kEnd) return;
      // Line ends need no state here, so a setting may follow its section header on the same line,
      // as in "[core] bare = true".
      if (c == '\n' || std::isspace(c)) continue;
      if (c == '#' || c == ';') {
        while (c != '\n' && c != ConfigInput::kEnd) c = input_.next();
        continue;
      }
      if (c == '[') {
        if (!read_section(section)) return;
        continue;
      }
      // A name must start with a letter and belong to a section; a setting before the first header
      // ends the reading.
      if (!std::isalpha(c) || section.empty()) return;
      name.assign(section).push_back('.');
      name.push_back(static_cast<char>(std::tolower(c)));
      while (is_key_char(c = input_.next())) name.push_back(static_cast<char>(std::tolower(c)));
      while (c == ' ' || c == '\t') c = input_.next();
      if (c == '\n' || c == ConfigInput::kEnd) {
        value = {"", true};
      } else if (c != '=' || !read_value(sink_.wants(name) ? &value.text : nullptr)) {
        return;
      } else {
        value.implicit = false;
      }
      if (!sink_.setting(name, value)) return;
      if (c == ConfigInput::kEnd) return;
    }
  }

 private:
  // The first byte after a byte-order mark, which git passes over.
  int skip_byte_order_mark() {
    int c = input_.next();
    for (std::size_t i = 0; i < kByteOrderMark.size(); ++i) {
      if (c != static_cast<unsigned char>(kByteOrderMark[i])) {
        // Only a whole mark is passed over; a part of one is a bad first line.
        return i == 0 ? c : '\0';
      }
      c = input_.next();
    }
    return c;
  }

  // "[section]", "[section "sub"]" (its subsection as written) or "[section.sub]".
  bool read_section(std::string& section) {
    section.clear();
    while (true) {
      const int c = input_.next();
      if (c == ConfigInput::kEnd) return false;
      // An empty "[]" is refused, as run takes an empty section to mean that no header was seen
      // yet.
      if (c == ']') return !section.empty();
      if (std::isspace(c)) return read_subsection(section);
      if (!is_key_char(c) && c != '.') return false;
      section.push_back(static_cast<char>(std::tolower(c)));
    }
  }

  // Appends a dot and the quoted text with its case kept, so [remote "Up"] gives "remote.Up". A
  // backslash is dropped and the byte after it taken as it is; the closing quote must be followed
  // directly by "]".
  bool read_subsection(std::string& section) {
    int c;
    do {
      c = input_.next();
    } while (c != '\n' && c != ConfigInput::kEnd && std::isspace(c));
    if (c != '"') return false;
    section.push_back('.');
    while ((c = input_.next()) != '"') {
      if (c == '\n' || c == ConfigInput::kEnd) return false;
      if (c == '\\') {
        c = input_.next();
        if (c == '\n' || c == ConfigInput::kEnd) return false;
      }
      section.push_back(static_cast<char>(c));
    }
    return input_.next() == ']';
  }

  // The value after "=" into `value`, or read past where it is null.
  bool read_value(std::string* value) {
    if (value != nullptr) value->clear();
    bool quoted = false;
    bool comment = false;
    bool any = false;
    std::size_t spaces = 0;
    while (true) {
      int c = input_.next();
      // A line end inside quotes makes the value malformed. At the end of the input, run's next
      // read gets kEnd again and finishes there.
      if (c == '\n' || c == ConfigInput::kEnd) return !quoted;
      if (comment) continue;
      if (std::isspace(c) && !quoted) {
        // Blanks are only counted here and written once more text follows, so those at the start,
        // at the end and before a comment vanish: "=  a  b  # c" gives "a  b". Outside quotes a
        // tab comes out as one space.
        if (any) ++spaces;
        continue;
      }
      if (!quoted && (c == ';' || c == '#')) {
        comment = true;
        continue;
      }
      if (value != nullptr) value->append(spaces, ' ');
      spaces = 0;
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      if (c == '\\') {
        c = input_.next();
        // A backslash before a line end continues the value on the next line. Comments are skipped
        // before this point, so a backslash inside one continues nothing.
        if (c == '\n') continue;
        if (!unescape(c)) return false;
      }
      any = true;
      if (value != nullptr) value->push_back(static_cast<char>(c));
    }
  }

  static bool unescape(int& c) {
    switch (c) {
      case 't':
        c = '\t';
        return true;
      case 'b':
        c = '\b';
        return true;
      case 'n':
        c = '\n';
        return true;
      case '"':
      case '\\':
        return true;
      default:
        return false;
    }
  }

  ConfigInput& input_;
  ConfigSink& sink_;
};

}  // namespace

std::optional<bool> parse_bool(std::string_view text) {
  for (const char* yes : {"true", "yes", "on"}) {
    if (text.size() == std::string_view(yes).size() &&
        ::strncasecmp(text.data(), yes, text.size()) == 0) {
      return true;
    }
  }
  // Empty text is false, unlike a name without "=", which config_bool answers with true before it
  // gets here.
  if (text.empty()) return false;
  for (const char* no : {"false", "no", "off"}) {
    if (text.size() == std::string_view(no).size() &&
        ::strncasecmp(text.data(), no, text.size()) == 0) {
      return false;
    }
  }
  char* end = nullptr;
  // strtoll needs a terminated string, which a string_view does not promise. Base 0 also takes
  // hexadecimal and octal, so "0x10" is true.
  const std::string copy(text);
  const long long number = std::strtoll(copy.c_str(), &end, 0);
  if (end == copy.c_str()) return std::nullopt;
  // A unit suffix as git allows it.
  const std::string_view rest(end);
  // The unit does not change the answer, since only zero or not matters: "1k" is true, "0k" is
  // false, and "1kb" is no boolean.
  if (!rest.empty() && !(rest.size() == 1 && std::string_view("kKmMgG").contains(rest[0]))) {
    return std::nullopt;
  }
  return number != 0;
}

bool config_bool(const ConfigValue& value) {
  return value.implicit || parse_bool(value.text).value_or(false);
}

// fd_ also tells the mode: 0 or above reads a file, -1 walks a held text, and -2 is a file that
// has ended. Bytes are returned as unsigned char so that 0xFF is not mistaken for kEnd.
int ConfigInput::byte() {
  if (fd_ < 0) return at_ < held_.size() ? static_cast<unsigned char>(held_[at_++]) : kEnd;
  if (at_ == held_.size()) {
    if (window_.empty()) window_.resize(kWindow);
    ssize_t n;
    do {
      n = ::read(fd_, window_.data(), window_.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      if (n < 0) error_ = common::FsError::os(errno);
      // held_ is emptied along with this, so further calls keep returning kEnd without touching
      // the descriptor, and error_ keeps the failure.
      fd_ = -2;  // nothing more is read
      held_ = {};
      at_ = 0;
      return kEnd;
    }
    held_ = std::string_view(window_.data(), static_cast<std::size_t>(n));
    at_ = 0;
  }
  return static_cast<unsigned char>(held_[at_++]);
}

int ConfigInput::next() {
  int c;
  // kEnd - 1 marks an empty slot, because kEnd itself can be pushed back when a carriage return is
  // the last byte.
  if (pushed_ != kEnd - 1) {
    c = pushed_;
    pushed_ = kEnd - 1;
    return c;
  }
  c = byte();
  if (c != '\r') return c;
  const int after = byte();
  if (after == '\n') return '\n';
  pushed_ = after;
  return c;
}

void parse_config(ConfigInput& input, ConfigSink& sink) { ConfigParser(input, sink).run(); }

std::optional<std::string> canonical_key(std::string_view key) {
  const std::size_t last_dot = key.rfind('.');
  const std::size_t first_dot = key.find('.');
  if (last_dot == std::string_view::npos || last_dot == 0 || last_dot + 1 == key.size()) {
    return std::nullopt;
  }
  std::string out(key);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    // For "Section.Sub.Name" the dots are at 7 and 11, so bytes before 7 and after 11 are checked
    // and lowered while "Sub" keeps its case. With a single dot both positions coincide and there
    // is no subsection.
    if (i < first_dot || i > last_dot) {
      // The section and the name: key characters, the name from a letter.
      if (!is_key_char(c) || (i == last_dot + 1 && std::isalpha(c) == 0)) return std::nullopt;
      out[i] = static_cast<char>(std::tolower(c));
    } else if (c == '\n') {
      return std::nullopt;
    }
  }
  return out;
}

namespace {

// One shell-quoted word at `at`: its text, and where the text goes on after it (npos at the
// end); nothing where it is none.
std::optional<std::string> quoted_word(std::string_view text, std::size_t& at) {
  if (at >= text.size() || text[at] != '\'') return std::nullopt;
  std::string word;
  for (std::size_t i = at + 1;; ++i) {
    if (i >= text.size()) return std::nullopt;
    if (text[i] != '\'') {
      word.push_back(text[i]);
      continue;
    }
    // Out of the quotes: '\'' and '\!' go on with the quoted text.
    if (i + 3 < text.size() && text[i + 1] == '\\' && (text[i + 2] == '\'' || text[i + 2] == '!') &&
        text[i + 3] == '\'') {
      word.push_back(text[i + 2]);
      // Moves to the quote that opens the next stretch, and the loop steps past it. The word
      // 'it'\''s' thus reads as it's.
      i += 3;
      continue;
    }
    // Callers must test for npos before they index the text with `at`.
    at = i + 1 == text.size() ? std::string_view::npos : i + 1;
    return word;
  }
}

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::vector<std::pair<std::string, std::optional<std::string>>>>
parse_config_parameters(std::string_view text) {
  std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
  std::size_t at = 0;
  while (at != std::string_view::npos && at < text.size()) {
    auto word = quoted_word(text, at);
    if (!word) return std::nullopt;
    std::string key;
    std::optional<std::string> value;
    if (at == std::string_view::npos || is_blank(text[at])) {
      // 'key=value', or 'key' alone.
      const std::size_t equals = word->find('=');
      // The first "=" splits the word, so a subsection containing "=" only survives in the
      // 'key'='value' form, where the key is a word of its own.
      key = trimmed(std::string_view(*word).substr(0, equals));
      if (equals != std::string::npos) value = word->substr(equals + 1);
    } else if (text[at] == '=') {
      key = *word;
      // Steps over the "=". With nothing or a blank after it the value stays missing, and the pair
      // is implicit just like a lone 'key'.
      if (++at < text.size() && text[at] == '\'') {
        value = quoted_word(text, at);
        if (!value || (at != std::string_view::npos && !is_blank(text[at]))) return std::nullopt;
      } else if (at < text.size() && !is_blank(text[at])) {
        return std::nullopt;
      } else if (at == text.size()) {
        at = std::string_view::npos;
      }
    } else {
      return std::nullopt;
    }
    auto canonical = canonical_key(key);
    // One bad key discards the whole list, including the pairs already read. Empty text is not an
    // error and gives an empty list.
    if (!canonical) return std::nullopt;
    pairs.emplace_back(std::move(*canonical), std::move(value));
    while (at != std::string_view::npos && at < text.size() && is_blank(text[at])) ++at;
  }
  return pairs;
}

}  // namespace notesweep
