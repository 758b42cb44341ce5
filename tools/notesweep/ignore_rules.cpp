/*
 * Reads ignore files into patterns and decides paths against them. add_line strips a line's
 * markers into flags and keeps the rest as a glob; decide runs the globs from the last to the
 * first through glob_matches. The matcher walks pattern and text side by side in match_from, which
 * calls itself at stars to try each place where the rest could go on, and leaves bracket classes
 * to match_class.
 */
#include "ignore_rules.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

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
    // "[]a]" therefore holds "]" and "a", and "[!]]" takes a byte other than "]".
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
      // A range's end cannot start another: in "[a-c-e]" the second "-" is a plain member, so the
      // class holds a, b, c, "-" and e.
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
        // An unknown name spoils the whole class, even if an earlier member already matched.
        if (named == nullptr) return Class::Malformed;
        matched |= named->test(c) != 0;
        previous = -1;
        // This leaves `p` on the "]" of ":]", and the step at the loop's end moves past it.
        p = close + 1;
      }
    } else {
      matched |= c == m;
      previous = m;
    }
    ++p;
  }
  ++p;
  // The "/" is refused after negation is applied, so "[!a]" does not take it either.
  return matched != negated && c != '/' ? Class::Member : Class::NotMember;
}

// Matches the pattern from `p` against all the text from `t`. `pattern_start` stays the same
// through the recursion, so that a star met midway can tell whether it opens the whole pattern
// before looking at the byte in front of it.
bool match_from(const char* p, const char* pe, const char* const pattern_start, const char* t,
                const char* te) {
  while (p < pe) {
    if (*p == '*') {
      const char* stars = p;
      while (p < pe && *p == '*') ++p;
      const bool across =
          p - stars >= 2 && (stars == pattern_start || stars[-1] == '/') && (p == pe || *p == '/');
      if (across) {
        if (p == pe) return true;  // a trailing "**" takes everything below
        // "**/" matches no directory or any number of them.
        const char* rest = p + 1;
        for (const char* s = t;;) {
          if (match_from(rest, pe, pattern_start, s, te)) return true;
          s = static_cast<const char*>(std::memchr(s, '/', te - s));
          if (s == nullptr) return false;
          ++s;
        }
      }
      // A last star takes what is left of one name, and that may be nothing.
      if (p == pe) return std::memchr(t, '/', te - t) == nullptr;
      for (const char* s = t;; ++s) {
        if (match_from(p, pe, pattern_start, s, te)) return true;
        if (s == te || *s == '/') return false;
      }
    }
    if (t == te) return false;
    const unsigned char c = static_cast<unsigned char>(*t);
    if (*p == '?') {
      if (c == '/') return false;
      ++p;
    } else if (*p == '[') {
      ++p;
      if (match_class(p, pe, c) != Class::Member) return false;
    } else {
      if (*p == '\\' && ++p == pe) return false;  // a lone trailing backslash matches nothing
      if (*p != *t) return false;
      ++p;
    }
    ++t;
  }
  return t == te;
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view text) {
  const char* p = pattern.data();
  return match_from(p, p + pattern.size(), p, text.data(), text.data() + text.size());
}

namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Without its trailing spaces, as git trims them: a backslash quotes the byte after it, so
// `a\\ ` (an escaped backslash) loses its space and `a\ ` keeps it.
std::string_view trimmed(std::string_view line) {
  std::size_t end = line.size();
  // Start of the current run of unquoted spaces, forgotten at the next other byte. In "a b  " the
  // space at 1 is dropped from mind at "b", the run at 3 stands, and "a b" is returned.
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
  // This test comes before quoting is looked at, so "\#a" stays a pattern for the name "#a".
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
  // Looked up after the trailing "/" is gone but before a leading one is: "build/" matches at any
  // depth, while "/build" is held to the list's own directory. "!build/" becomes the glob "build"
  // with all three flags set.
  pattern.basename_only = line.find('/') == std::string_view::npos;
  if (line.starts_with('/')) line.remove_prefix(1);
  // Lines such as "/", "!" or spaces alone end here.
  if (line.empty()) return;
  pattern.glob = line;
  // Globs are lowered once here and paths in decide, so the matcher itself compares bytes exactly.
  if (fold_case_) std::ranges::transform(pattern.glob, pattern.glob.begin(), folded);
  patterns_.push_back(std::move(pattern));
}

std::optional<bool> IgnoreList::decide(std::string_view path, bool is_directory) const {
  // Kept per thread, so that calls at the same time do not share it; `path` points into it for the
  // rest of the call.
  thread_local std::string folded_path;
  if (fold_case_) {
    folded_path.resize(path.size());
    std::ranges::transform(path, folded_path.begin(), folded);
    path = folded_path;
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view basename = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Going backwards, the first match is the last one in the file, which is the one that counts.
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    // "build/" passes over a file named "build", and earlier patterns may still decide it.
    if (it->directory_only && !is_directory) continue;
    if (glob_matches(it->glob, it->basename_only ? basename : path)) return !it->negative;
  }
  return std::nullopt;
}

}  // namespace notesweep
