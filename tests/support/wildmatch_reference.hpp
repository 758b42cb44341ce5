#pragma once

// git's glob rules as its documentation and its test table state them, tried each way in
// turn: slow, and kept apart from the matcher under test. The class is first cut into its
// members, then asked; the stars are each tried at every length.
//
// - "*" takes any run of bytes without "/" (with pathname rules; without, any run), "?" one
//   byte but "/", "\" quotes the byte after it ("\" at the end takes nothing);
// - "**" with a "/" or the start before it and a "/", "\/" or the end after it takes any run
//   (pathname rules); "**/" there also takes none; any other run of stars is one "*" (as
//   git has read it since 2.20, where it had matched nothing before);
// - "[...]": "!" or "^" first negates, a "]" first is a member, "a-z" a range (a "-" first,
//   last or after a range is itself), "\x" the byte x, "[:name:]" one of git's ASCII classes
//   where ":]" closes it before the first "]" (else the "[" is a member); an unknown name or
//   no closing "]" matches nothing at all; with pathname rules no class takes "/";
// - folding: the text's capitals are read small, the pattern's plain letters too; a class's
//   and an escaped letter stay as written, a range is tried again with the text's letter as
//   a capital, and [:upper:] takes small letters.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

struct WildFlags {
  bool pathname = true;
  bool fold = false;
};

inline unsigned wild_lower(unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
inline unsigned wild_upper(unsigned c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// One member of a class: a byte, a range or a named class.
struct WildMember {
  unsigned low = 0;
  unsigned high = 0;
  bool range = false;
  std::string name;  // for [:name:]
};

inline bool wild_named(const std::string& name, unsigned c, bool fold) {
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool graph = c >= 0x21 && c <= 0x7e;
  if (name == "alnum") return upper || lower || digit;
  if (name == "alpha") return upper || lower;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return c < 0x20 || c == 0x7f;
  if (name == "digit") return digit;
  if (name == "graph") return graph;
  if (name == "lower") return lower;
  if (name == "print") return graph || c == ' ';
  if (name == "punct") return graph && !upper && !lower && !digit;
  if (name == "space") return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  if (name == "upper") return upper || (fold && lower);
  if (name == "xdigit") return digit || (wild_lower(c) >= 'a' && wild_lower(c) <= 'f');
  return false;
}

struct WildClass {
  bool negated = false;
  std::vector<WildMember> members;
  std::size_t end = 0;  // after the "]"
};

// The class whose "[" is at `i`; none where it is malformed.
inline std::optional<WildClass> wild_class(std::string_view p, std::size_t i) {
  WildClass cls;
  std::size_t at = i + 1;
  if (at < p.size() && (p[at] == '!' || p[at] == '^')) {
    cls.negated = true;
    ++at;
  }
  bool first = true;
  bool range_may_start = false;
  while (true) {
    if (at >= p.size()) return std::nullopt;
    const unsigned char c = static_cast<unsigned char>(p[at]);
    if (c == ']' && !first) break;
    first = false;
    if (c == '[' && at + 1 < p.size() && p[at + 1] == ':') {
      const std::size_t close = p.find(']', at + 2);
      if (close == std::string_view::npos) return std::nullopt;
      if (close > at + 2 && p[close - 1] == ':') {
        const std::string name(p.substr(at + 2, close - 1 - (at + 2)));
        constexpr std::string_view kNames[] = {"alnum", "alpha", "blank", "cntrl",
                                               "digit", "graph", "lower", "print",
                                               "punct", "space", "upper", "xdigit"};
        if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) {
          return std::nullopt;
        }
        cls.members.push_back({0, 0, false, name});
        range_may_start = false;
        at = close + 1;
        continue;
      }
      cls.members.push_back({'[', '[', false, {}});
      range_may_start = true;
      ++at;
      continue;
    }
    if (c == '-' && range_may_start && at + 1 < p.size() && p[at + 1] != ']') {
      std::size_t last_at = at + 1;
      if (p[last_at] == '\\' && ++last_at >= p.size()) return std::nullopt;
      // The start stays a member of its own, whatever the range holds.
      const unsigned low = cls.members.back().low;
      cls.members.push_back({low, static_cast<unsigned char>(p[last_at]), true, {}});
      range_may_start = false;
      at = last_at + 1;
      continue;
    }
    unsigned member = c;
    if (c == '\\') {
      if (++at >= p.size()) return std::nullopt;
      member = static_cast<unsigned char>(p[at]);
    }
    cls.members.push_back({member, member, false, {}});
    range_may_start = true;
    ++at;
  }
  cls.end = at + 1;
  return cls;
}

inline bool wild_in_class(const WildClass& cls, unsigned c, WildFlags flags) {
  bool in = false;
  for (const WildMember& m : cls.members) {
    if (!m.name.empty()) {
      in |= wild_named(m.name, c, flags.fold);
    } else {
      in |= c >= m.low && c <= m.high;
      in |= flags.fold && m.range && c >= 'a' && c <= 'z' && wild_upper(c) >= m.low &&
            wild_upper(c) <= m.high;
    }
  }
  return in != cls.negated;
}

// True where a class anywhere in the pattern is malformed: the pattern then matches nothing.
inline bool wild_malformed(std::string_view p) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\') {
      ++i;
    } else if (p[i] == '[') {
      const auto cls = wild_class(p, i);
      if (!cls) return true;
      i = cls->end - 1;
    }
  }
  return false;
}

inline bool wild_from(std::string_view p, std::size_t i, std::string_view t, std::size_t j,
                      WildFlags flags) {
  if (i == p.size()) return j == t.size();
  if (p[i] == '*') {
    std::size_t k = i;
    while (k < p.size() && p[k] == '*') ++k;
    bool any = !flags.pathname;
    bool directories = false;
    if (flags.pathname && k - i >= 2 && (i == 0 || p[i - 1] == '/')) {
      any = k == p.size() || p[k] == '/' || (p[k] == '\\' && k + 1 < p.size() && p[k + 1] == '/');
      directories = k < p.size() && p[k] == '/';
    }
    if (directories && wild_from(p, k + 1, t, j, flags)) return true;
    for (std::size_t s = j; s <= t.size(); ++s) {
      if (wild_from(p, k, t, s, flags)) return true;
      if (!any && s < t.size() && t[s] == '/') return false;
    }
    return false;
  }
  if (j == t.size()) return false;
  const unsigned raw = static_cast<unsigned char>(t[j]);
  const unsigned c = flags.fold ? wild_lower(raw) : raw;
  if (p[i] == '?') return (!flags.pathname || c != '/') && wild_from(p, i + 1, t, j + 1, flags);
  if (p[i] == '\\') {
    return i + 1 < p.size() && static_cast<unsigned char>(p[i + 1]) == c &&
           wild_from(p, i + 2, t, j + 1, flags);
  }
  if (p[i] == '[') {
    const auto cls = wild_class(p, i);
    return cls && (!flags.pathname || c != '/') && wild_in_class(*cls, c, flags) &&
           wild_from(p, cls->end, t, j + 1, flags);
  }
  const unsigned pc = static_cast<unsigned char>(p[i]);
  return (flags.fold ? wild_lower(pc) : pc) == c && wild_from(p, i + 1, t, j + 1, flags);
}

inline bool wildmatch(std::string_view pattern, std::string_view text, WildFlags flags = {}) {
  return !wild_malformed(pattern) && wild_from(pattern, 0, text, 0, flags);
}

}  // namespace reference
