#pragma once

// The comment lexer's parts that look at many bytes at once, and the bytes it classifies:
// free of the lexer's state, so that its file stays about the lexer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scan/syntax.hpp"

namespace notesweep::lexing {

inline bool is_ident(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
inline bool is_ident_start(char c) { return is_ident(c) && !(c >= '0' && c <= '9'); }
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where a word may start in shell-like languages: "$#" and "${#x}" are no comments.
inline bool is_word_gap(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';' || c == '|' || c == '&' ||
         c == '(' || c == ')';
}

inline std::size_t utf8_length(unsigned char c) {
  return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
}

// The line feeds in [from, to).
std::uint64_t count_line_feeds(const char* from, const char* to);

// The byte after a JavaScript regular expression whose / is at p, where an operand may start
// there and the expression closes on its line; else 0.
std::size_t regex_end(std::string_view text, std::size_t p);

// What the lexer of one syntax looks for, made once per syntax and thread.
struct Prepared {
  static constexpr std::size_t kSetBytes = 8;
  std::array<bool, 256> starts{};      // bytes a token may start with
  std::array<bool, 256> decoration{};  // bytes that decorate a line of a block comment
  std::array<char, kSetBytes> set{};   // the bytes of `starts`, where they are this few
  // What may start with each byte: which of the syntax's lists the lexer need look through.
  enum Kind : std::uint8_t { kBlock = 1, kLeader = 2, kQuote = 4 };
  std::array<std::uint8_t, 256> kinds{};
  // The first offset in [p, stop) whose byte may start a token, else stop.
  std::size_t (*skip)(const Prepared&, const char*, std::size_t, std::size_t) = nullptr;
};

const Prepared& prepared_for(const Syntax& syntax);

}  // namespace notesweep::lexing
