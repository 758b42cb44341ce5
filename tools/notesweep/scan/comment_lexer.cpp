#include "scan/comment_lexer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "common/simd.hpp"

#include "common/text_trim.hpp"
#include "scan/lexer_support.hpp"
#include "scan/marker_sieve.hpp"

namespace notesweep {

namespace {

using namespace lexing;

class Lexer {
 public:
  Lexer(std::string_view text, const Syntax& syntax, std::uint8_t file_type,
        const MarkerWords& words, const WordHits& hits, Records& out)
      : t_(text),
        s_(syntax),
        type_(file_type),
        words_(words),
        hits_(hits),
        out_(out),
        prepared_(prepared_for(syntax)),
        starts_(prepared_.starts),
        decoration_(prepared_.decoration) {
    const std::size_t lf = t_.find('\n', hits.back().first);
    limit_ = lf == std::string_view::npos ? t_.size() : lf;
  }

  void run() {
    std::size_t p = 0;
    while (true) {
      if (pending_ && p > heredoc_eol_) pending_ = false;
      const std::size_t stop = pending_ ? heredoc_eol_ : limit_;
      p = skip(p, stop);
      if (p < stop) {
        p = token(p);
      } else if (pending_) {
        pending_ = false;
        p = heredoc_end(heredoc_eol_ + 1);
      } else {
        break;
      }
    }
  }

 private:
  std::size_t skip(std::size_t p, std::size_t stop) const {
    return prepared_.skip(prepared_, t_.data(), p, stop);
  }

  // Comment texts and quotes are a few bytes: compared here, not by a call.
  bool at(std::size_t p, std::string_view s) const {
    if (s.empty() || t_.size() - std::min(p, t_.size()) < s.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (t_[p + i] != s[i]) return false;
    }
    return true;
  }
  // The byte after the last line feed in [from, p), or from where there is none: a search
  // bounded below, so that a text of one long line costs no more for each of its markers.
  std::size_t line_start(std::size_t from, std::size_t p) const {
    const void* lf = ::memrchr(t_.data() + from, '\n', p - from);
    return lf == nullptr ? from
                         : static_cast<std::size_t>(static_cast<const char*>(lf) - t_.data()) + 1;
  }
  std::size_t find(std::string_view needle, std::size_t from) const {
    return find_text(t_, needle, from);
  }

  bool at_line_start(std::size_t p) const { return p == 0 || t_[p - 1] == '\n'; }
  std::size_t line_end(std::size_t p) const {
    const std::size_t lf = t_.find('\n', p);
    return lf == std::string_view::npos ? t_.size() : lf;
  }

  // The next place to look at after the token that starts at p, always beyond p.
  std::size_t token(std::size_t p) {
    const char c = t_[p];
    const std::uint8_t kinds = prepared_.kinds[static_cast<unsigned char>(c)];
    if (c == '\\' && (s_.flags & kBackslashCode)) return std::min(p + 2, t_.size());
    for (const BlockComment& block : s_.blocks) {
      if (!(kinds & Prepared::kBlock)) break;
      if (at(p, block.open) && (!block.line_start || at_line_start(p))) return comment(p, block);
    }
    if ((s_.flags & kLongBrackets) && at(p, "--")) {
      if (const int level = long_bracket(p + 2); level >= 0) return long_comment(p, level);
    }
    for (std::string_view leader : s_.line) {
      if (!(kinds & Prepared::kLeader)) break;
      if (at(p, leader) && (!(s_.flags & kWordStart) || p == 0 || is_word_gap(t_[p - 1]))) {
        const std::size_t end = line_end(p);
        region(p + leader.size(), end, leader.back(), false);
        return end;
      }
    }
    if (c == '"' && (s_.flags & (kRawHashes | kRawParens | kHashQuotes))) {
      if (const std::size_t raw = raw_string(p); raw != 0) return raw;
    }
    if (c == '/' && (s_.flags & kRegexSlash)) {
      if (const std::size_t end = regex_end(t_, p); end != 0) return end;
    }
    for (const Quote& quote : s_.quotes) {
      if (!(kinds & Prepared::kQuote)) break;
      if (at(p, quote.open)) return string(p, quote);
    }
    if ((s_.flags & kLongBrackets) && c == '[') {
      if (const int level = long_bracket(p); level >= 0) {
        return close_long(p + static_cast<std::size_t>(level) + 2, level).second;
      }
    }
    if (c == '<' && s_.heredoc != Heredoc::None) return heredoc(p);
    return p + 1;
  }

  std::size_t comment(std::size_t p, const BlockComment& block) {
    const std::size_t from = p + block.open.size();
    std::size_t q = from;
    std::size_t close = t_.size();
    if (block.line_start) {
      while ((q = find(block.close, q)) != std::string_view::npos && !at_line_start(q)) ++q;
      if (q != std::string_view::npos) close = q;
    } else if (!block.nests) {
      if (const std::size_t found = find(block.close, q); found != std::string_view::npos) {
        close = found;
      }
    } else {
      const char open = block.open[0];
      const char shut = block.close[0];
      for (std::size_t depth = 1; q < t_.size(); ++q) {
        const char c = t_[q];
        if (c != open && c != shut) continue;
        if (at(q, block.close)) {
          if (--depth == 0) {
            close = q;
            break;
          }
          q += block.close.size() - 1;
        } else if (at(q, block.open)) {
          ++depth;
          q += block.open.size() - 1;
        }
      }
    }
    region(from, close, block.open.back(), true, block.nests ? &block : nullptr);
    return std::min(close + block.close.size(), t_.size());
  }

  // The level of a long bracket "[==[" at p, or -1.
  int long_bracket(std::size_t p) const {
    if (p >= t_.size() || t_[p] != '[') return -1;
    std::size_t q = p + 1;
    while (q < t_.size() && t_[q] == '=') ++q;
    return q < t_.size() && t_[q] == '[' ? static_cast<int>(q - p - 1) : -1;
  }
  // Where the long bracket of `level` that opened before `from` closes, and the byte after.
  std::pair<std::size_t, std::size_t> close_long(std::size_t from, int level) const {
    std::string close = "]" + std::string(static_cast<std::size_t>(level), '=') + "]";
    const std::size_t found = find(close, from);
    if (found == std::string_view::npos) return {t_.size(), t_.size()};
    return {found, found + close.size()};
  }
  std::size_t long_comment(std::size_t p, int level) {
    const std::size_t from = p + 4 + static_cast<std::size_t>(level);
    const auto [close, after] = close_long(from, level);
    region(from, close, '[', true);
    return after;
  }

  // The byte after a raw string whose quote is at p, or 0 where it opens none.
  std::size_t raw_string(std::size_t p) const {
    std::size_t hashes = 0;
    while (hashes < p && t_[p - 1 - hashes] == '#') ++hashes;
    std::string close = "\"";
    if (s_.flags & kRawHashes) {
      const std::size_t r = p - hashes;
      if (r == 0 || t_[r - 1] != 'r') return 0;
      const bool prefixed = r >= 2 && (t_[r - 2] == 'b' || t_[r - 2] == 'c');
      const std::size_t before = prefixed ? r - 2 : r - 1;
      if (before > 0 && is_ident(t_[before - 1])) return 0;
      close.append(hashes, '#');
    } else if (s_.flags & kHashQuotes) {
      if (hashes == 0) return 0;
      close.append(hashes, '#');
    } else {
      if (p == 0 || t_[p - 1] != 'R') return 0;
      if (p >= 2 && is_ident(t_[p - 2]) && !std::strchr("8uUL", t_[p - 2])) return 0;
      const std::size_t paren = t_.find('(', p + 1);
      if (paren == std::string_view::npos || paren - p > 17) return 0;
      const std::string_view delimiter = t_.substr(p + 1, paren - p - 1);
      if (std::ranges::any_of(delimiter, [](char c) {
            return c == ' ' || c == ')' || c == '\\' || c == '\n' || c == '"';
          })) {
        return 0;
      }
      close = ")" + std::string(delimiter) + "\"";
      const std::size_t found = find(close, paren + 1);
      return found == std::string_view::npos ? t_.size() : found + close.size();
    }
    const std::size_t found = find(close, p + 1);
    return found == std::string_view::npos ? t_.size() : found + close.size();
  }

  std::size_t string(std::size_t p, const Quote& quote) {
    if (quote.kind == QuoteKind::CharOrAlone) return character(p);
    const bool docstring = quote.docstring && statement_start(p);
    std::size_t q = p + quote.open.size();
    if (quote.code_block && opens_block(q)) return code_until_quote(q, quote.close[0]);
    const char first = quote.close[0];
    std::size_t close = t_.size();
    while (q < t_.size()) {
      const char c = t_[q];
      if (!quote.interpolation.empty() && c == quote.interpolation[0] &&
          at(q, quote.interpolation)) {
        q = code_until_close(q + quote.interpolation.size(), quote.interpolation.back());
      } else if (c == '\\' && quote.kind == QuoteKind::Escaped) {
        q += 2;
      } else if (c == '\n' && !quote.multiline) {
        return q;
      } else if (c == first && at(q, quote.close)) {
        if (quote.kind == QuoteKind::Doubled && at(q + quote.close.size(), quote.close)) {
          q += 2 * quote.close.size();
          continue;
        }
        close = q;
        break;
      } else {
        ++q;
      }
    }
    if (docstring) region(p + quote.open.size(), close, quote.open.back(), true);
    return std::min(close + quote.close.size(), t_.size());
  }

  // Whether only blanks stand between q and the end of its line.
  bool opens_block(std::size_t q) const {
    while (q < t_.size() && (t_[q] == ' ' || t_[q] == '\t' || t_[q] == '\r')) ++q;
    return q < t_.size() && t_[q] == '\n';
  }

  // The byte after the quote that closes a string of code opened before q, lexing the code
  // between: its comments, its double-quoted strings and its heredocs.
  std::size_t code_until_quote(std::size_t q, char quote) {
    if (++nesting_ > kMaxNesting) {
      --nesting_;
      return q;
    }
    while (q < t_.size()) {
      if (pending_ && q > heredoc_eol_) {
        pending_ = false;
        q = heredoc_end(heredoc_eol_ + 1);
        continue;
      }
      const char c = t_[q];
      if (c == quote) {
        ++q;
        break;
      }
      q = starts_[static_cast<unsigned char>(c)] ? token(q) : q + 1;
    }
    --nesting_;
    return q;
  }

  // The byte after the bracket that closes `open` (already passed) at depth 0, lexing the
  // code between: strings and comments inside an interpolation. Nested too deep, the rest
  // of the string is taken as text.
  std::size_t code_until_close(std::size_t q, char open) {
    const char close = open == '(' ? ')' : '}';
    if (++nesting_ > kMaxNesting) {
      --nesting_;
      return q;
    }
    for (std::size_t depth = 1; q < t_.size();) {
      const char c = t_[q];
      if (c == open) {
        ++depth;
        ++q;
      } else if (c == close) {
        ++q;
        if (--depth == 0) break;
      } else if (starts_[static_cast<unsigned char>(c)]) {
        q = token(q);
      } else {
        ++q;
      }
    }
    --nesting_;
    return q;
  }

  // Whether only blanks and a string prefix (r, b, u, f) stand before p on its line.
  bool statement_start(std::size_t p) const {
    std::size_t q = p;
    std::size_t prefix = 0;
    while (q > 0 && prefix < 2 && std::strchr("rRbBuUfF", t_[q - 1]) != nullptr && t_[q - 1]) {
      --q;
      ++prefix;
    }
    while (q > 0 && is_blank(t_[q - 1])) --q;
    return at_line_start(q);
  }

  // A quote that opens a character literal ('a', '\n') where one follows; else it stands
  // alone (a lifetime 'a, a prime x', a digit separator 1'000).
  std::size_t character(std::size_t p) const {
    if (p > 0 && is_ident(t_[p - 1])) return p + 1;
    if (p + 1 < t_.size() && t_[p + 1] == '\\') {
      for (std::size_t q = p + 3; q < t_.size() && q < p + 14 && t_[q] != '\n'; ++q) {
        if (t_[q] == '\'') return q + 1;
      }
      return p + 1;
    }
    if (p + 1 >= t_.size() || t_[p + 1] == '\n' || t_[p + 1] == '\'') return p + 1;
    const std::size_t after = p + 1 + utf8_length(static_cast<unsigned char>(t_[p + 1]));
    return after < t_.size() && t_[after] == '\'' ? after + 1 : p + 1;
  }

  std::size_t heredoc(std::size_t p);
  std::size_t heredoc_end(std::size_t from) const;
  void region(std::size_t begin, std::size_t end, char opener_last, bool block,
              const BlockComment* nested = nullptr);
  void record(std::size_t at, std::uint8_t word, std::size_t end);

  std::string_view t_;
  const Syntax& s_;
  std::uint8_t type_;
  const MarkerWords& words_;
  const WordHits& hits_;
  Records& out_;
  const Prepared& prepared_;
  const std::array<bool, 256>& starts_;
  const std::array<bool, 256>& decoration_;
  std::size_t limit_ = 0;
  std::size_t next_hit_ = 0;
  std::size_t counted_ = 0;     // line_ is the number of the line this offset lies in
  std::size_t line_start_ = 0;  // where that line starts
  std::uint64_t line_ = 1;
  bool pending_ = false;  // a heredoc's body starts after the line feed at heredoc_eol_
  std::size_t heredoc_eol_ = 0;
  std::string_view tag_;
  static constexpr int kMaxNesting = 32;
  int nesting_ = 0;
};

std::size_t Lexer::heredoc(std::size_t p) {
  std::size_t q = p + 2;
  const Heredoc kind = s_.heredoc;
  if (kind == Heredoc::Php) {
    if (!at(p, "<<<")) return p + 1;
    ++q;
    while (q < t_.size() && is_blank(t_[q])) ++q;
  } else {
    if (!at(p, "<<") || at(p + 2, "<") || (p > 0 && t_[p - 1] == '<')) return p + 1;
    if (kind != Heredoc::Shell && p > 0 && is_ident(t_[p - 1])) return p + 1;
    if (q < t_.size() && (t_[q] == '-' || (kind != Heredoc::Shell && t_[q] == '~'))) ++q;
    if (kind == Heredoc::Shell) {
      while (q < t_.size() && is_blank(t_[q])) ++q;
      if (q < t_.size() && t_[q] == '\\') ++q;
    }
  }
  char quote = 0;
  if (q < t_.size() && (t_[q] == '\'' || t_[q] == '"')) quote = t_[q++];
  const std::size_t tag = q;
  if (q >= t_.size() || !is_ident_start(t_[q])) return p + 2;
  while (q < t_.size() && is_ident(t_[q])) ++q;
  tag_ = t_.substr(tag, q - tag);
  if (quote != 0 && q < t_.size() && t_[q] == quote) ++q;
  pending_ = true;
  heredoc_eol_ = line_end(q);
  return q;
}

// The end of the line that closes a heredoc body starting at `from`: the tag alone, after
// any blanks (<<- and <<~ indent it; PHP's may be followed by ; or ,).
std::size_t Lexer::heredoc_end(std::size_t from) const {
  std::size_t p = from;
  while (p < t_.size()) {
    const std::size_t end = line_end(p);
    std::size_t q = p;
    while (q < end && is_blank(t_[q])) ++q;
    if (t_.substr(q, end - q).starts_with(tag_) &&
        (q + tag_.size() == end || !is_ident(t_[q + tag_.size()]))) {
      return end;
    }
    p = end + 1;
  }
  return t_.size();
}

// Looks for markers in a comment's text [begin, end): at its start after the opener's
// decoration (/// //! /** ##), and in a block at the start of each line after blanks and
// decoration ( * # //); where comments nest, at the start of an `inner` one too.
void Lexer::region(std::size_t begin, std::size_t end, char opener_last, bool block,
                   const BlockComment* nested) {
  const std::string_view inner = nested != nullptr ? nested->open : std::string_view();
  while (next_hit_ < hits_.size() && hits_[next_hit_].first < begin) ++next_hit_;
  while (next_hit_ < hits_.size() && hits_[next_hit_].first < end) {
    const auto [hit, word] = hits_[next_hit_++];
    std::size_t q = line_start(begin, hit);
    if (q == begin) {
      while (q < hit && (t_[q] == opener_last || t_[q] == '!')) ++q;
    } else {
      if (!block) continue;
      while (q < hit && is_blank(t_[q])) ++q;
      while (q < hit && decoration_[static_cast<unsigned char>(t_[q])]) ++q;
    }
    while (q < hit && is_blank(t_[q])) ++q;
    while (!inner.empty() && q < hit && at(q, inner)) {
      q += inner.size();
      while (q < hit && (t_[q] == opener_last || t_[q] == '!' || is_blank(t_[q]))) ++q;
    }
    if (q < hit && t_[q] == '@') ++q;
    if (q != hit) continue;
    std::size_t text_end = end;
    if (nested != nullptr) {
      // The text of a comment inside another ends where that one closes.
      text_end = std::min(end, find(nested->close, hit));
    }
    record(hit, word, text_end);
  }
}

void Lexer::record(std::size_t hit, std::uint8_t word, std::size_t end) {
  line_ += count_line_feeds(t_.data() + counted_, t_.data() + hit);
  // Records come in text order: the line's start is after counted_ or the one known.
  if (const std::size_t after_lf = line_start(counted_, hit); after_lf != counted_) {
    line_start_ = after_lf;
  } else if (counted_ == 0 || t_[counted_ - 1] == '\n') {
    line_start_ = counted_;
  }
  counted_ = hit;
  const std::size_t start = line_start_;
  const std::size_t from = hit + words_.words()[word].size();
  const std::size_t to = std::min(line_end(hit), end);
  const std::string_view after = t_.substr(from, to - from);
  TodoInfo& info =
      out_.add(line_, common::trim(after), words_.type_of(word), marker_reference(after), type_);
  info.column = static_cast<std::uint32_t>(hit - start + 1);
  info.char_column =
      1 + static_cast<std::uint32_t>(std::count_if(t_.begin() + start, t_.begin() + hit,
                                                   [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

void scan_comments(std::string_view text, const Syntax& syntax, std::uint8_t file_type,
                   const MarkerWords& words, Records& out) {
  thread_local WordHits hits;
  hits.clear();
  words.find(text, hits);
  if (hits.empty()) return;
  Lexer(text, syntax, file_type, words, hits, out).run();
}

void scan_comments(std::string_view text, std::string_view path_text, const Syntax& syntax,
                   std::uint8_t file_type, const MarkerWords& words, Records& out) {
  out.begin_file(path_text);
  scan_comments(text, syntax, file_type, words, out);
}

void lex_comments(std::string_view text, const Syntax& syntax, std::uint8_t file_type,
                  const MarkerWords& words, const WordHits& hits, Records& out) {
  if (!hits.empty()) Lexer(text, syntax, file_type, words, hits, out).run();
}

}  // namespace notesweep
