#include "ignore/ignore_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "common/text_lines.hpp"

namespace notesweep {

namespace {

struct NamedClass {
  std::string_view name;
  int (*test)(int);
};

constexpr std::array<NamedClass, 12> kNamedClasses = {{
    {"alnum", std::isalnum},
    {"alpha", std::isalpha},
    {"blank", std::isblank},
    {"cntrl", std::iscntrl},
    {"digit", std::isdigit},
    {"graph", std::isgraph},
    {"lower", std::islower},
    {"print", std::isprint},
    {"punct", std::ispunct},
    {"space", std::isspace},
    {"upper", std::isupper},
    {"xdigit", std::isxdigit},
}};

enum class Class : std::uint8_t { Member, NotMember, Malformed };

// The class opening at `p` ("[" already passed) against one byte; `p` ends after its "]".
Class match_class(const char*& p, const char* end, unsigned char c) {
  bool negated = false;
  if (p < end && (*p == '!' || *p == '^')) {
    negated = true;
    ++p;
  }
  bool matched = false;
  int previous = -1;  // the last single member, the start of a range
  bool first = true;  // a "]" right after the opening is a member
  while (true) {
    if (p == end) return Class::Malformed;
    unsigned char m = static_cast<unsigned char>(*p);
    if (m == ']' && !first) break;
    first = false;
    if (m == '\\') {
      if (++p == end) return Class::Malformed;
      m = static_cast<unsigned char>(*p);
      matched |= c == m;
      previous = m;
    } else if (m == '-' && previous >= 0 && p + 1 < end && p[1] != ']') {
      ++p;
      unsigned char last = static_cast<unsigned char>(*p);
      if (last == '\\') {
        if (++p == end) return Class::Malformed;
        last = static_cast<unsigned char>(*p);
      }
      matched |= c >= previous && c <= last;
      previous = -1;
    } else if (m == '[' && p + 1 < end && p[1] == ':') {
      const char* name = p + 2;
      const char* close = name;
      while (close + 1 < end && !(close[0] == ':' && close[1] == ']')) ++close;
      if (close + 1 >= end) {
        // No ":]": the "[" is a member like any other.
        matched |= c == '[';
        previous = '[';
      } else {
        const std::string_view wanted(name, close - name);
        const NamedClass* named = nullptr;
        for (const NamedClass& n : kNamedClasses) {
          if (n.name == wanted) named = &n;
        }
        if (named == nullptr) return Class::Malformed;
        matched |= named->test(c) != 0;
        previous = -1;
        p = close + 1;
      }
    } else {
      matched |= c == m;
      previous = m;
    }
    ++p;
  }
  ++p;
  return matched != negated && c != '/' ? Class::Member : Class::NotMember;
}

// A run of stars at `p`: where it ends, and whether it is "**" standing for any number of
// directories (between slashes, or at an end of the pattern).
struct Stars {
  const char* end;
  bool across;
};

Stars stars_at(const char* p, const char* pe, const char* start) {
  const char* end = p;
  while (end < pe && *end == '*') ++end;
  return {end, end - p >= 2 && (p == start || p[-1] == '/') && (end == pe || *end == '/')};
}

// A pattern whose stars all stay within one name ("**" between slashes, or at an end, is
// none of them). Nothing but a "/" of the pattern takes a "/" of the text, so each "/" pairs
// with the next one in the text, and the last star since one is the only one a mismatch
// goes back to, taking one more byte: at most the pattern's length times the text's steps.
bool matches_within_names(const char* p, const char* pe, const char* t, const char* te) {
  const char* star = nullptr;       // the pattern after the last star of this name
  const char* star_text = nullptr;  // where the text goes on after what that star takes
  while (t < te) {
    if (p < pe && *p == '*') {
      while (p < pe && *p == '*') ++p;
      star = p;
      star_text = t;
      continue;
    }
    const auto c = static_cast<unsigned char>(*t);
    const char* next = p + 1;
    bool taken = false;
    if (p == pe) {
      // The pattern is used up: only the last star can take the rest.
    } else if (*p == '?') {
      taken = c != '/';
    } else if (*p == '[') {
      taken = match_class(next, pe, c) == Class::Member;
    } else if (*p == '\\') {
      taken = p + 1 < pe && static_cast<unsigned char>(p[1]) == c;
      next = p + 2;
    } else {
      taken = static_cast<unsigned char>(*p) == c;
    }
    if (taken) {
      if (c == '/') star = nullptr;  // no star before it can take this "/": a mismatch ends it
      p = next;
      ++t;
    } else {
      if (star == nullptr || *star_text == '/') return false;
      p = star;
      t = ++star_text;
    }
  }
  while (p < pe && *p == '*') ++p;
  return p == pe;
}

// Whether the pattern holds a "**" that stands for directories.
bool has_double_star(const char* p, const char* pe) {
  for (const char* at = p; (at = static_cast<const char*>(std::memchr(at, '*', pe - at)));) {
    const char* end = at;
    while (end < pe && *end == '*') ++end;
    if (end - at >= 2 && (at == p || at[-1] == '/') && (end == pe || *end == '/')) return true;
    at = end;
  }
  return false;
}

// The match of a pattern with stars as an automaton: its states are the places in the
// pattern the match may stand before, all followed at once through the text, so each byte
// takes each state once. The time is bounded by the pattern's length times the text's,
// where trying each way in turn takes exponential time (`*a*a*a*a*b`, `**/**/**/x`).
class StarMatch {
 public:
  // `marks` and `states` are scratch that every match of a thread reuses.
  StarMatch(std::string_view pattern, std::vector<std::uint32_t>& marks,
            std::vector<std::uint32_t>& states)
      : start_(pattern.data()), end_(start_ + pattern.size()), marks_(marks), step_(last_step) {
    const std::size_t places = pattern.size() + 1;
    // Per place, the step it was last added in and the step its closure was last followed in.
    if (marks_.size() < 2 * places) marks_.assign(2 * places, 0);
    if (states.size() < 2 * places) states.resize(2 * places);
    current_ = states.data();
    next_ = current_ + places;
  }
  StarMatch(const StarMatch&) = delete;
  StarMatch& operator=(const StarMatch&) = delete;
  ~StarMatch() { last_step = step_; }

  bool matches(std::string_view text) {
    begin_step();
    if (add(0)) return true;
    for (const char ch : text) {
      std::swap(current_, next_);
      const std::size_t held = count_;
      begin_step();
      const auto c = static_cast<unsigned char>(ch);
      for (std::size_t i = 0; i < held; ++i) {
        if (take(current_[i], c)) return true;
      }
      if (count_ == 0) return false;
    }
    return added(offset(end_));
  }

 private:
  std::uint32_t offset(const char* p) const { return static_cast<std::uint32_t>(p - start_); }
  bool added(std::uint32_t at) const { return marks_[2 * at] == step_; }

  void begin_step() {
    count_ = 0;
    if (++step_ == 0) {  // the stamps went round: none may look current
      std::fill(marks_.begin(), marks_.end(), 0);
      step_ = 1;
    }
  }

  void push(std::uint32_t at) {
    if (added(at)) return;
    marks_[2 * at] = step_;
    next_[count_++] = at;
  }

  // Adds the state at `at` and those it reaches without a byte, a star matching nothing;
  // true where a trailing "**" is reached, which matches whatever follows.
  bool add(std::uint32_t at) {
    while (marks_[2 * at + 1] != step_) {
      marks_[2 * at + 1] = step_;
      push(at);
      const char* p = start_ + at;
      if (p == end_ || *p != '*') return false;
      const Stars stars = stars_at(p, end_, start_);
      if (stars.across && stars.end == end_) return true;
      at = offset(stars.across ? stars.end + 1 : stars.end);
    }
    return false;
  }

  // Moves the state at `at` over the byte `c` into the next step's states.
  bool take(std::uint32_t at, unsigned char c) {
    const char* p = start_ + at;
    if (p == end_) return false;  // the end of the pattern takes no byte
    switch (*p) {
      case '*': {
        const Stars stars = stars_at(p, end_, start_);
        if (!stars.across) return c != '/' && add(at);
        // "**/" takes any byte and stays; after a "/" the rest may start.
        push(at);
        return c == '/' && add(offset(stars.end + 1));
      }
      case '?':
        return c != '/' && add(at + 1);
      case '[': {
        const char* after = p + 1;
        return match_class(after, end_, c) == Class::Member && add(offset(after));
      }
      case '\\':
        return p + 1 < end_ && static_cast<unsigned char>(p[1]) == c && add(at + 2);
      default:
        return static_cast<unsigned char>(*p) == c && add(at + 1);
    }
  }

  const char* start_;
  const char* end_;
  std::vector<std::uint32_t>& marks_;
  std::uint32_t* current_;
  std::uint32_t* next_;
  std::size_t count_ = 0;
  std::uint32_t step_;
  // The stamps go on from match to match, so that the marks need no clearing.
  static thread_local std::uint32_t last_step;
};

thread_local std::uint32_t StarMatch::last_step = 0;

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view text) {
  const char* p = pattern.data();
  if (!has_double_star(p, p + pattern.size())) {
    return matches_within_names(p, p + pattern.size(), text.data(), text.data() + text.size());
  }
  // Kept per thread, so that a walk's many matches allocate nothing.
  thread_local std::vector<std::uint32_t> marks;
  thread_local std::vector<std::uint32_t> states;
  return StarMatch(pattern, marks, states).matches(text);
}

namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Without its trailing spaces, as git trims them: a backslash quotes the byte after it, so
// `a\\ ` (an escaped backslash) loses its space and `a\ ` keeps it.
std::string_view trimmed(std::string_view line) {
  std::size_t end = line.size();
  std::size_t last_space = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ' ') {
      if (last_space == std::string_view::npos) last_space = i;
      continue;
    }
    if (line[i] == '\\' && ++i == line.size()) return line;
    last_space = std::string_view::npos;
  }
  if (last_space != std::string_view::npos) end = last_space;
  return line.substr(0, end);
}

}  // namespace

void IgnoreList::add_file(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  for (std::string_view line : common::Lines(text)) {
    // git keeps a line as a C string.
    add_line(line.substr(0, line.find('\0')));
  }
}

void IgnoreList::add_line(std::string_view line) {
  if (line.empty() || line.front() == '#') return;
  line = trimmed(line);
  Pattern pattern{{}, false, false, false};
  if (line.starts_with('!')) {
    pattern.negative = true;
    line.remove_prefix(1);
  }
  if (line.ends_with('/')) {
    pattern.directory_only = true;
    line.remove_suffix(1);
  }
  pattern.basename_only = line.find('/') == std::string_view::npos;
  if (line.starts_with('/')) line.remove_prefix(1);
  if (line.empty()) return;
  pattern.glob = line;
  store(pattern);
}

void IgnoreList::store(const Pattern& pattern) {
  starts_.push_back(packed_.size());
  packed_.push_back(static_cast<char>((pattern.negative ? kNegative : 0) |
                                      (pattern.directory_only ? kDirectoryOnly : 0) |
                                      (pattern.basename_only ? kBasenameOnly : 0)));
  const std::size_t glob_start = packed_.size();
  packed_.append(pattern.glob);
  if (fold_case_) {
    std::transform(packed_.begin() + static_cast<std::ptrdiff_t>(glob_start), packed_.end(),
                   packed_.begin() + static_cast<std::ptrdiff_t>(glob_start), folded);
  }
}

std::optional<bool> IgnoreList::decide(std::string_view path, bool is_directory) const {
  thread_local std::string folded_path;
  if (fold_case_) {
    folded_path.resize(path.size());
    std::ranges::transform(path, folded_path.begin(), folded);
    path = folded_path;
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view basename = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::string_view packed = packed_;
  for (std::size_t i = starts_.size(), end = packed.size(); i > 0; end = starts_[--i]) {
    const std::size_t start = starts_[i - 1];
    const char flags = packed[start];
    if ((flags & kDirectoryOnly) != 0 && !is_directory) continue;
    const std::string_view glob = packed.substr(start + 1, end - start - 1);
    if (glob_matches(glob, (flags & kBasenameOnly) != 0 ? basename : path)) {
      return (flags & kNegative) == 0;
    }
  }
  return std::nullopt;
}

}  // namespace notesweep
