/*
 * Finds places of interest in source text for a comment lexer: line feeds, bytes that may open a
 * token, a given piece of text, and the end of a regular expression. Each syntax is first turned
 * into a Prepared, which holds byte tables and a skip function picked for how many distinct
 * opening bytes the syntax has and what the processor offers. The vector loops read only whole
 * blocks inside the given range and leave the rest to a narrower or bytewise routine, so a result
 * does not depend on which one ran.
 */
#include "scan/lexer_support.hpp"

#include <bit>
#include <cstring>
#include <unordered_map>

#include "common/simd.hpp"

namespace notesweep::lexing {

namespace {

// The line feeds in [from, to): a vector of bytes at a time into byte lanes, summed every 255
// rounds.
std::uint64_t count_line_feeds_sse2(const char* from, const char* to) {
  std::uint64_t count = 0;
#if defined(__x86_64__)
  while (to - from >= 16) {
    __m128i lanes = _mm_setzero_si128();
    // A byte lane holds at most 255, so the inner loop stops after 255 rounds, or 4080 bytes,
    // before a lane could wrap to 0.
    for (int i = 0; i < 255 && to - from >= 16; ++i, from += 16) {
      // An equal byte compares as 0xFF, which is -1, so subtracting it adds one to its lane.
      lanes = _mm_sub_epi8(lanes, common::simd::equal16(from, '\n'));
    }
    // The sum of differences from zero adds each half's eight lanes into a 64-bit number, at most
    // 8 * 255 = 2040, and the two halves are then added.
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; from < to; ++from) count += *from == '\n';
  return count;
}

#if defined(__x86_64__)
COMMON_AVX2 std::uint64_t count_line_feeds_avx2(const char* from, const char* to) {
  std::uint64_t count = 0;
  while (to - from >= 32) {
    __m256i lanes = _mm256_setzero_si256();
    for (int i = 0; i < 255 && to - from >= 32; ++i, from += 32) {
      lanes = _mm256_sub_epi8(lanes, common::simd::equal32(from, '\n'));
    }
    const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
    alignas(32) std::uint64_t parts[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(parts), sums);
    count += parts[0] + parts[1] + parts[2] + parts[3];
  }
  // Fewer than 32 bytes are left here, and `from` already stands at the first of them.
  return count + count_line_feeds_sse2(from, to);
}
#endif

}  // namespace

std::uint64_t count_line_feeds(const char* from, const char* to) {
#if defined(__x86_64__)
  if (common::has_avx2()) return count_line_feeds_avx2(from, to);
#endif
  return count_line_feeds_sse2(from, to);
}

namespace {

std::size_t skip_by_table(const Prepared& prepared, const char* t, std::size_t p,
                          std::size_t stop) {
  while (p < stop && !prepared.starts[static_cast<unsigned char>(t[p])]) ++p;
  return p;
}

// Tokens are a few in a line of code: 16 bytes are looked at together, against N bytes.
template <std::size_t N>
std::size_t skip_by_vector(const Prepared& prepared, const char* t, std::size_t p,
                           std::size_t stop) {
#if defined(__x86_64__)
  __m128i sets[N];
  for (std::size_t i = 0; i < N; ++i) sets[i] = _mm_set1_epi8(prepared.set[i]);
  for (; p + 16 <= stop; p += 16) {
    const __m128i v = common::simd::load16(t + p);
    __m128i any = _mm_cmpeq_epi8(v, sets[0]);
    for (std::size_t i = 1; i < N; ++i) any = _mm_or_si128(any, _mm_cmpeq_epi8(v, sets[i]));
    // Bit i stands for byte p + i, so the lowest set bit is the earliest hit.
    if (const std::uint32_t bits = common::simd::mask16(any); bits != 0) {
      return p + static_cast<std::size_t>(std::countr_zero(bits));
    }
  }
#endif
  return skip_by_table(prepared, t, p, stop);
}

#if defined(__x86_64__)
template <std::size_t N>
COMMON_AVX2 std::size_t skip_by_avx2(const Prepared& prepared, const char* t, std::size_t p,
                                     std::size_t stop) {
  __m256i sets[N];
  for (std::size_t i = 0; i < N; ++i) sets[i] = _mm256_set1_epi8(prepared.set[i]);
  for (; p + 32 <= stop; p += 32) {
    const __m256i v = common::simd::load32(t + p);
    __m256i any = _mm256_cmpeq_epi8(v, sets[0]);
    for (std::size_t i = 1; i < N; ++i) any = _mm256_or_si256(any, _mm256_cmpeq_epi8(v, sets[i]));
    if (const std::uint32_t bits = common::simd::mask32(any); bits != 0) {
      return p + static_cast<std::size_t>(std::countr_zero(bits));
    }
  }
  // At most one block of 16 remains for the narrower loop, and then the table takes the last
  // bytes.
  return skip_by_vector<N>(prepared, t, p, stop);
}
#endif

Prepared prepare(const Syntax& s) {
  Prepared out;
  auto mark = [&](std::string_view opener) {
    if (!opener.empty()) out.starts[static_cast<unsigned char>(opener[0])] = true;
  };
  auto kind = [&](std::string_view opener, std::uint8_t k) {
    if (!opener.empty()) out.kinds[static_cast<unsigned char>(opener[0])] |= k;
  };
  for (std::string_view leader : s.line) mark(leader), kind(leader, Prepared::kLeader);
  for (const BlockComment& block : s.blocks) mark(block.open), kind(block.open, Prepared::kBlock);
  for (const Quote& quote : s.quotes) mark(quote.open), kind(quote.open, Prepared::kQuote);
  // These openers are marked in `starts` alone: they come from flags or the heredoc setting, not
  // from one of the three lists that `kinds` describes.
  if (s.flags & (kRawHashes | kRawParens | kHashQuotes)) mark("\"");
  if (s.flags & kLongBrackets) mark("[");
  if (s.flags & kBackslashCode) mark("\\");
  if (s.heredoc != Heredoc::None) mark("<");
  for (std::string_view leader : s.line) {
    if (!leader.empty()) out.decoration[static_cast<unsigned char>(leader[0])] = true;
  }
  for (char c : std::string_view("*!/#+")) out.decoration[static_cast<unsigned char>(c)] = true;
  std::size_t size = 0;
  for (std::size_t c = 0; c < out.starts.size(); ++c) {
    if (!out.starts[c]) continue;
    if (size == out.set.size()) {
      size = 0;  // too many: the table alone
      break;
    }
    out.set[size++] = static_cast<char>(c);
  }
  using Skip = std::size_t (*)(const Prepared&, const char*, std::size_t, std::size_t);
  // Indexed by the number of bytes in `set`, so it needs kSetBytes + 1 entries; entry 0 serves
  // both no bytes and too many.
  static constexpr Skip kSkips[] = {skip_by_table,     skip_by_vector<1>, skip_by_vector<2>,
                                    skip_by_vector<3>, skip_by_vector<4>, skip_by_vector<5>,
                                    skip_by_vector<6>, skip_by_vector<7>, skip_by_vector<8>};
  out.skip = kSkips[size];
#if defined(__x86_64__)
  static constexpr Skip kWideSkips[] = {skip_by_table,   skip_by_avx2<1>, skip_by_avx2<2>,
                                        skip_by_avx2<3>, skip_by_avx2<4>, skip_by_avx2<5>,
                                        skip_by_avx2<6>, skip_by_avx2<7>, skip_by_avx2<8>};
  if (common::has_avx2()) out.skip = kWideSkips[size];
#endif
  return out;
}

}  // namespace

const Prepared& prepared_for(const Syntax& syntax) {
  // The key is the syntax's address, so a Syntax must stay alive and unchanged while its thread
  // may ask for it again. References handed out stay valid as the map grows, since rehashing does
  // not move its elements.
  thread_local std::unordered_map<const Syntax*, Prepared> made;
  auto at = made.find(&syntax);
  if (at == made.end()) at = made.emplace(&syntax, prepare(syntax)).first;
  return at->second;
}

// Where `needle` next occurs at or after `from`, or npos. Its first two bytes are looked
// for 16 places at a time: a search for the first byte alone stops too often where that
// byte is common ("-" of "-->").
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.size() < 2 || from >= text.size()) return text.find(needle, from);
#if defined(__x86_64__)
  const __m128i first = _mm_set1_epi8(needle[0]);
  const __m128i second = _mm_set1_epi8(needle[1]);
  // The second load starts one byte later, hence 17 bytes. In a text of 40 bytes, blocks start at
  // 0 and 16, and the plain search takes over at 32.
  for (; from + 17 <= text.size(); from += 16) {
    const char* p = text.data() + from;
    std::uint32_t bits =
        common::simd::mask16(_mm_and_si128(_mm_cmpeq_epi8(common::simd::load16(p), first),
                                           _mm_cmpeq_epi8(common::simd::load16(p + 1), second)));
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t at = from + static_cast<std::size_t>(std::countr_zero(bits));
      // Near the text's end substr gives a shorter piece, which cannot equal the needle.
      if (text.substr(at, needle.size()) == needle) return at;
    }
  }
#endif
  return text.find(needle, from);
}

// A regular expression where an operand may start: after ( , = : [ ! & | ? { } ; or the
// line's start. Its closing / is on its line, past escapes and classes; 0 where none is.
std::size_t regex_end(std::string_view text, std::size_t p) {
  std::size_t b = p;
  while (b > 0 && is_blank(text[b - 1])) --b;
  if (b > 0 && std::strchr("(,=:[!&|?{};\n", text[b - 1]) == nullptr) {
    // The check for six bytes comes first because b - 6 would wrap around below that.
    if (!(b >= 6 && text.substr(b - 6, 6) == "return")) return 0;
  }
  bool in_class = false;
  // In "x = /a[/]b/" the slash at 7 is inside a class and is passed over; the one at 10 closes,
  // giving 11. In "a / b" the byte before the blank is a letter, so the answer was already 0.
  for (std::size_t q = p + 1; q < text.size() && text[q] != '\n'; ++q) {
    const char c = text[q];
    if (c == '\\') {
      ++q;
    } else if (c == '[') {
      in_class = true;
    } else if (c == ']') {
      in_class = false;
    } else if (c == '/' && !in_class) {
      return q + 1;
    }
  }
  return 0;
}

}  // namespace notesweep::lexing
