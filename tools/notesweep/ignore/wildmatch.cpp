#include "ignore/wildmatch.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace notesweep {

namespace {

// git's own character classes, ASCII alone and the same in every locale: its space has no
// vertical tab and no form feed.
bool is_upper(unsigned c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned c) { return c >= 'a' && c <= 'z'; }
bool is_digit(unsigned c) { return c >= '0' && c <= '9'; }
bool is_alpha(unsigned c) { return is_upper(c) || is_lower(c); }
bool is_space(unsigned c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_print(unsigned c) { return c >= 0x20 && c <= 0x7e; }
bool is_graph(unsigned c) { return c > 0x20 && c <= 0x7e; }
bool is_punct(unsigned c) { return is_graph(c) && !is_alpha(c) && !is_digit(c); }
unsigned lowered(unsigned c) { return is_upper(c) ? c - 'A' + 'a' : c; }
unsigned raised(unsigned c) { return is_lower(c) ? c - 'a' + 'A' : c; }

struct NamedClass {
  std::string_view name;
  bool (*test)(unsigned c, bool fold);
};

constexpr std::array<NamedClass, 12> kNamedClasses = {{
    {"alnum", [](unsigned c, bool) { return is_alpha(c) || is_digit(c); }},
    {"alpha", [](unsigned c, bool) { return is_alpha(c); }},
    {"blank", [](unsigned c, bool) { return c == ' ' || c == '\t'; }},
    {"cntrl", [](unsigned c, bool) { return c < 0x20 || c == 0x7f; }},
    {"digit", [](unsigned c, bool) { return is_digit(c); }},
    {"graph", [](unsigned c, bool) { return is_graph(c); }},
    {"lower", [](unsigned c, bool) { return is_lower(c); }},
    {"print", [](unsigned c, bool) { return is_print(c); }},
    {"punct", [](unsigned c, bool) { return is_punct(c); }},
    {"space", [](unsigned c, bool) { return is_space(c); }},
    // The text's capitals are small letters by now; folding, a small one is taken here.
    {"upper", [](unsigned c, bool fold) { return is_upper(c) || (fold && is_lower(c)); }},
    {"xdigit",
     [](unsigned c, bool) { return is_digit(c) || (lowered(c) >= 'a' && lowered(c) <= 'f'); }},
}};

// The pattern as git reads it: a NUL past its end.
struct Pattern {
  std::string_view text;
  unsigned at(std::size_t i) const {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
  }
};

enum class Member : signed char { Malformed = -1, No = 0, Yes = 1 };

// The class whose "[" is at `i`, against the byte `c` (folded where `fold`); `after` is
// where the pattern goes on. Read as git reads it: the first member may be "]", "[:" runs
// to the first "]", and a range's end may be escaped.
Member class_member(const Pattern& p, std::size_t i, unsigned c, bool fold, std::size_t& after) {
  std::size_t at = i + 1;
  unsigned pc = p.at(at);
  if (pc == '^') pc = '!';
  const bool negated = pc == '!';
  if (negated) pc = p.at(++at);
  unsigned previous = 0;
  bool matched = false;
  do {
    if (pc == 0) return Member::Malformed;
    if (pc == '\\') {
      pc = p.at(++at);
      if (pc == 0) return Member::Malformed;
      matched |= c == pc;
    } else if (pc == '-' && previous != 0 && p.at(at + 1) != 0 && p.at(at + 1) != ']') {
      pc = p.at(++at);
      if (pc == '\\' && (pc = p.at(++at)) == 0) return Member::Malformed;
      matched |= (c >= previous && c <= pc) ||
                 (fold && is_lower(c) && raised(c) >= previous && raised(c) <= pc);
      pc = 0;  // no range starts at a range's end
    } else if (pc == '[' && p.at(at + 1) == ':') {
      const std::size_t name = at + 2;
      for (at = name; (pc = p.at(at)) != 0 && pc != ']';) ++at;
      if (pc == 0) return Member::Malformed;
      if (at == name || p.at(at - 1) != ':') {
        // No ":]" before the first "]": the "[" is a member like any other.
        at = name - 2;
        pc = '[';
        matched |= c == pc;
        continue;
      }
      const std::string_view wanted = p.text.substr(name, at - 1 - name);
      const auto named = std::ranges::find(kNamedClasses, wanted, &NamedClass::name);
      if (named == kNamedClasses.end()) return Member::Malformed;
      matched |= named->test(c, fold);
      pc = 0;
    } else {
      matched |= c == pc;
    }
  } while (previous = pc, (pc = p.at(++at)) != ']');
  after = at + 1;
  return matched != negated ? Member::Yes : Member::No;
}

// The places in the text a match may stand at, all followed at once through the pattern:
// each element of the pattern moves every place once, and a byte-taking element leaves none
// at or below where the lowest stood, so at most twice the text's length of them are read
// before none is left or the text is used up.
class Places {
 public:
  Places(std::string_view text, std::string& scratch) : text_(text), held_(scratch) {
    held_.assign(text.size() + 1, '\0');
    held_[0] = 1;
  }

  bool any() const { return low_ <= high_; }
  bool at_end() const { return any() && high_ == text_.size() && held_[high_] != 0; }

  // Each place moves past one byte that `takes`, or is dropped.
  template <class Takes>
  void take(Takes takes) {
    std::size_t low = text_.size() + 1;
    std::size_t high = 0;
    // The end of the text takes no byte: it stays held only where a byte is taken into it.
    held_[text_.size()] = 0;
    for (std::size_t j = std::min(high_ + 1, text_.size()); j-- > low_;) {
      const bool moved = held_[j] != 0 && takes(static_cast<unsigned char>(text_[j]));
      held_[j] = 0;
      if (moved) {
        held_[j + 1] = 1;
        low = j + 1;
        high = std::max(high, j + 1);
      }
    }
    low_ = low;
    high_ = high;
  }

  // A star within a name: every place reaches each one after it up to the next "/".
  void within_name() {
    const std::size_t last = high_;
    bool reaching = false;
    for (std::size_t j = low_; j <= text_.size(); ++j) {
      reaching |= held_[j] != 0;
      if (!reaching) {
        if (j > last) break;
        continue;
      }
      held_[j] = 1;
      high_ = std::max(high_, j);
      if (j < text_.size() && text_[j] == '/') reaching = false;
    }
  }

  // A star that takes anything: every place from the lowest on.
  void anything() {
    std::fill(held_.begin() + static_cast<std::ptrdiff_t>(low_), held_.end(), 1);
    high_ = text_.size();
  }

  // "**/": the places held, and every one after a "/" from the lowest on.
  void directories() {
    for (std::size_t j = low_; j < text_.size(); ++j) {
      if (text_[j] == '/') {
        held_[j + 1] = 1;
        high_ = std::max(high_, j + 1);
      }
    }
  }

 private:
  std::string_view text_;
  std::string& held_;
  std::size_t low_ = 0;
  std::size_t high_ = 0;
};

// The stars at `i`: where they end, and whether they take "/" as git decides it.
struct Stars {
  std::size_t end;
  bool across;       // takes anything
  bool directories;  // "**/": whole directories or none
};

Stars stars_at(const Pattern& p, std::size_t i, bool pathname) {
  std::size_t end = i;
  while (p.at(end) == '*') ++end;
  if (!pathname) return {end, true, false};
  // Elsewhere, as git reads it since 2.20, "**" is one "*".
  const bool bounded =
      end - i >= 2 && (i == 0 || p.at(i - 1) == '/') &&
      (p.at(end) == 0 || p.at(end) == '/' || (p.at(end) == '\\' && p.at(end + 1) == '/'));
  return {end, bounded, bounded && p.at(end) == '/'};
}

}  // namespace

std::size_t first_wildcard(std::string_view pattern, std::size_t from) {
  for (std::size_t i = from; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '*' || c == '?' || c == '[' || c == '\\') return i;
  }
  return pattern.size();
}

bool glob_matches(std::string_view pattern, std::string_view text, unsigned flags) {
  const bool pathname = (flags & kMatchPathname) != 0;
  const bool fold = (flags & kMatchFoldCase) != 0;
  // The common shapes of an ignore file, "name" and "*.ext", compared as text.
  const auto same = [fold](std::string_view a, std::string_view b) {
    if (!fold) return a == b;
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return lowered(x) == lowered(y); });
  };
  const std::size_t wildcard = first_wildcard(pattern);
  if (wildcard == pattern.size()) return same(pattern, text);
  if (wildcard == 0 && pattern.size() > 1 && pattern[0] == '*' &&
      first_wildcard(pattern, 1) == pattern.size()) {
    const std::string_view tail = pattern.substr(1);
    if (text.size() < tail.size()) return false;
    const std::string_view head = text.substr(0, text.size() - tail.size());
    return (!pathname || head.find('/') == std::string_view::npos) &&
           same(tail, text.substr(head.size()));
  }
  // Kept per thread, so that a walk's many matches allocate nothing; a path's length.
  thread_local std::string scratch;
  Places places(text, scratch);
  const Pattern p{pattern};
  for (std::size_t i = 0; i < pattern.size() && places.any();) {
    const unsigned pc = p.at(i);
    if (pc == '*') {
      const Stars stars = stars_at(p, i, pathname);
      if (stars.across && stars.end == pattern.size()) return true;
      if (stars.directories) {
        places.directories();
        i = stars.end + 1;
      } else {
        stars.across ? places.anything() : places.within_name();
        i = stars.end;
      }
      continue;
    }
    std::size_t after = i + 1;
    if (pc == '?') {
      places.take([&](unsigned c) { return !pathname || c != '/'; });
    } else if (pc == '[') {
      std::size_t end = 0;
      if (class_member(p, i, 0, fold, end) == Member::Malformed) return false;
      after = end;
      places.take([&](unsigned c) {
        const unsigned t = fold ? lowered(c) : c;
        return (!pathname || c != '/') && class_member(p, i, t, fold, end) == Member::Yes;
      });
    } else if (pc == '\\') {
      // An escaped letter is compared as written: folding, a capital is never taken.
      const unsigned quoted = p.at(i + 1);
      after = i + 2;
      places.take([&](unsigned c) { return quoted != 0 && (fold ? lowered(c) : c) == quoted; });
    } else {
      places.take([&](unsigned c) { return fold ? lowered(c) == lowered(pc) : c == pc; });
    }
    i = after;
  }
  return places.at_end();
}

}  // namespace notesweep
