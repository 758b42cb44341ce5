#pragma once

// Plain, slow reference versions of the text rules and the line pass, kept apart from the
// code under test: UTF-8 decoded to code points and checked by value, white space as a list
// of code points, lines cut one byte at a time. The fuzz targets use them as well.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/edit_script.hpp"
#include "common/line_pass.hpp"

namespace reference {

// A broken property ends the run as a crash would, so that the fuzzer keeps the input.
inline void require(bool holds, const char* property) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
  }
}

// Length of the well-formed sequence at s[i] and its code point, or 0.
inline std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  char32_t least;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, least = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, least = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

inline bool valid_utf8(std::string_view s) {
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = decode(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// The longest run at s[i] that some well-formed sequence starts with, at least one byte.
// A prefix can be completed exactly when filling it up with the smallest continuation
// byte gives a well-formed sequence: the ranges only ever constrain the first two bytes.
inline std::size_t maximal_subpart(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
  std::size_t best = 1;
  for (std::size_t k = 2; k < len && i + k <= s.size(); ++k) {
    std::string padded(s.substr(i, k));
    padded.append(len - k, '\x80');
    char32_t cp;
    if (decode(padded, 0, cp) != len) break;
    best = k;
  }
  return best;
}

inline std::string lossy_utf8(std::string_view s) {
  std::string out;
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t len = decode(s, i, cp)) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += maximal_subpart(s, i);
    }
  }
  return out;
}

inline bool white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Trims a valid UTF-8 text by code points.
inline std::string_view trim(std::string_view s) {
  struct Char {
    std::size_t at, len;
    char32_t cp;
  };
  std::vector<Char> chars;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t len = decode(s, i, cp);
    require(len != 0, "reference trim is given valid UTF-8");
    chars.push_back({i, len, cp});
    i += len;
  }
  std::size_t first = 0, last = chars.size();
  while (first < last && white_space(chars[first].cp)) ++first;
  while (last > first && white_space(chars[last - 1].cp)) --last;
  if (first == last) return s.substr(0, 0);
  return s.substr(chars[first].at, chars[last - 1].at + chars[last - 1].len - chars[first].at);
}

// The lines of a text, without their endings.
inline std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n') continue;
    std::size_t end = i;
    if (end > start && s[end - 1] == '\r') --end;
    out.push_back(s.substr(start, end - start));
    start = i + 1;
  }
  if (start < s.size()) out.push_back(s.substr(start));
  return out;
}

// The lines of a text with their endings, as a diff compares them.
inline std::vector<std::string_view> lines_with_ends(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t next = text.find('\n', pos);
    next = next == std::string_view::npos ? text.size() : next + 1;
    out.push_back(text.substr(pos, next - pos));
    pos = next;
  }
  return out;
}

// The fewest removed and added lines that turn one text into another: the lines outside
// their longest common subsequence, found row by row.
inline std::size_t fewest_changes(std::string_view old_text, std::string_view new_text) {
  const auto a = lines_with_ends(old_text);
  const auto b = lines_with_ends(new_text);
  std::vector<std::size_t> row(b.size() + 1), next(b.size() + 1);
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      row[j] = a[i] == b[j] ? next[j + 1] + 1 : (next[j] > row[j + 1] ? next[j] : row[j + 1]);
    }
    std::swap(row, next);
  }
  return a.size() + b.size() - 2 * next[0];
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::string replaced(std::string_view line, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(line);
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = line.find(from, at)) != std::string_view::npos;) {
    out.append(line.substr(at, hit - at)).append(to);
    at = hit + from.size();
  }
  return out.append(line.substr(at));
}

// The line pass one line at a time: the gate's attribute line above a line that holds a
// trigger unless its trimmed form starts with the attribute, then what the first rule whose
// test holds makes of the line, every output line ended by a line feed.
inline std::string line_pass(std::string_view text, const common::LinePass& repair) {
  using common::LineAction;
  using common::LineTest;
  std::string out;
  for (std::string_view line : lines(text)) {
    const std::string_view trimmed = trim(line);
    if (repair.gate) {
      bool triggered = false;
      for (std::string_view t : repair.gate->triggers) triggered |= line.find(t) != line.npos;
      if (triggered && !trimmed.starts_with(repair.gate->attribute)) {
        out.append(repair.gate->attribute).append("\n");
      }
    }
    const common::LineRule* chosen = nullptr;
    for (const common::LineRule& rule : repair.rules) {
      bool holds = rule.test.kind == LineTest::Kind::Contains
                       ? line.find(rule.test.text) != line.npos
                       : trimmed == rule.test.text;
      if (holds) {
        chosen = &rule;
        break;
      }
    }
    switch (chosen ? chosen->action.kind : LineAction::Kind::Keep) {
      case LineAction::Kind::Keep:
        out.append(line).append("\n");
        break;
      case LineAction::Kind::Replace:
        out.append(replaced(line, chosen->action.from, chosen->action.to)).append("\n");
        break;
      case LineAction::Kind::Substitute:
        out.append(chosen->action.to).append("\n");
        break;
      case LineAction::Kind::Remove:
        break;
    }
  }
  return out;
}

// The text with an edit script's replacements made.
inline std::string applied(std::string_view text, const common::EditScript& script) {
  std::string out;
  std::size_t at = 0;
  for (const common::EditScript::Edit& edit : script.edits()) {
    require(edit.begin >= at && edit.end >= edit.begin && edit.end <= text.size(),
            "edits come in order and stay inside the text");
    out.append(text.substr(at, edit.begin - at)).append(script.new_lines(edit));
    at = edit.end;
  }
  return out.append(text.substr(at));
}

}  // namespace reference
