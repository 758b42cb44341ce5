/*
 * Splits, trims, searches, replaces, case-maps and checks text held as UTF-8 bytes. Search and the
 * ASCII skip in validation work on blocks of 64 bytes, with AVX2 chosen at run time and a plain
 * loop for what is left. Replacement is built on find, and trimming on one table of White_Space
 * encodings read from either end. Case mapping handles pure ASCII itself and hands other text to
 * ICU. Validation and lossy conversion share one sequence decoder, so they agree on what is well
 * formed.
 */
#include "common/text.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include "common/cpu.hpp"

namespace common {

// Steps to the next line. For "ab\r\nc" the first call gives "ab" and sets next_ to 4; the second
// gives "c" and sets next_ to 5, the text's size; the third sets npos, which equals end().
void Lines::iterator::advance() {
  if (next_ >= text_.size()) {
    next_ = std::string_view::npos;
    return;
  }
  const char* base = text_.data();
  const void* lf = std::memchr(base + next_, '\n', text_.size() - next_);
  if (lf == nullptr) {
    line_ = text_.substr(next_);
    // The size, not npos: the iterator must still differ from end() while this last line is being
    // read.
    next_ = text_.size();
    return;
  }
  std::size_t end = static_cast<const char*>(lf) - base;
  std::size_t len = end - next_;
  // The length check keeps an empty line from looking at the byte before it, which belongs to the
  // previous line's ending.
  if (len > 0 && base[end - 1] == '\r') {
    --len;
  }
  line_ = std::string_view(base + next_, len);
  next_ = end + 1;
}

namespace {

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the White_Space character at the start of s, or 0.
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (is_ascii_space(b(0))) return 1;
  // U+0085 and U+00A0, the two-byte spaces.
  if (s.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() < 3) return 0;
  // Packs three bytes into one number so that encodings compare as integers: U+3000 is E3 80 80
  // and becomes 0xE38080.
  std::uint32_t c = (b(0) << 16) | (b(1) << 8) | b(2);
  if (c == 0xE19A80 || (c >= 0xE28080 && c <= 0xE2808A) || c == 0xE280A8 || c == 0xE280A9 ||
      c == 0xE280AF || c == 0xE2819F || c == 0xE38080) {
    return 3;
  }
  return 0;
}

// Length of the White_Space character at the end of s, or 0.
std::size_t trailing_space(std::string_view s) {
  std::size_t n = s.size();
  if (n == 0) return 0;
  if (is_ascii_space(static_cast<unsigned char>(s[n - 1]))) return 1;
  // The result must equal the length of the tail. For a tail of " ab" leading_space returns 1,
  // which says nothing about the end of the text, so it is not taken.
  if (n >= 2 && leading_space(s.substr(n - 2)) == 2) return 2;
  if (n >= 3 && leading_space(s.substr(n - 3)) == 3) return 3;
  return 0;
}

}  // namespace

// Returns a view into the same bytes. Text made only of spaces ends up empty, where leading_space
// gives 0 and both loops stop.
std::string_view trim(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

namespace {

// Places that hold a fragment's first and last bytes, 64 at a time; only those are
// compared in full. Returns the first occurrence in [p, last], or nullptr once fewer than
// 64 places are left, from which *rest goes on.
#if defined(__x86_64__)

const char* find_sse2(const char* p, const char* last, std::string_view fragment,
                      const char** rest) {
  const std::size_t m = fragment.size();
  const __m128i firsts = _mm_set1_epi8(fragment.front());
  const __m128i finals = _mm_set1_epi8(fragment.back());
  auto both = [&](const char* q) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + m - 1));
    return _mm_and_si128(_mm_cmpeq_epi8(a, firsts), _mm_cmpeq_epi8(b, finals));
  };
  // The bound also keeps the loads inside the text: the farthest byte read is p + 63 + m - 1, and
  // last + m is the text's end.
  for (; last - p >= 64; p += 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(both(p), both(p + 16)), _mm_or_si128(both(p + 32), both(p + 48)));
    if (_mm_movemask_epi8(any) == 0) continue;
    for (int i = 0; i < 64; i += 16) {
      auto hits = static_cast<unsigned>(_mm_movemask_epi8(both(p + i)));
      // Clears the lowest set bit each round, so candidates come in ascending order and the first
      // full match is the first occurrence. Hits of 0b0110 try offsets 1 and then 2.
      for (; hits != 0; hits &= hits - 1) {
        const char* at = p + i + std::countr_zero(hits);
        // The first and last bytes already match, so only the m - 2 between them are compared.
        // This needs m >= 2, which find ensures.
        if (std::memcmp(at + 1, fragment.data() + 1, m - 2) == 0) return at;
      }
    }
  }
  *rest = p;
  return nullptr;
}

// Bit i is set where q[i] is the first byte and q[i + m - 1] the last. May run only where
// has_avx2() holds.
__attribute__((target("avx2"))) std::uint32_t both_wide(const char* q, std::size_t m,
                                                        __m256i firsts, __m256i finals) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + m - 1));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_and_si256(_mm256_cmpeq_epi8(a, firsts), _mm256_cmpeq_epi8(b, finals))));
}

__attribute__((target("avx2"))) const char* find_avx2(const char* p, const char* last,
                                                      std::string_view fragment,
                                                      const char** rest) {
  const std::size_t m = fragment.size();
  const __m256i firsts = _mm256_set1_epi8(fragment.front());
  const __m256i finals = _mm256_set1_epi8(fragment.back());
  for (; last - p >= 64; p += 64) {
    // The second half is widened to 64 bits before the shift, so bit 32 stands for p + 32 and one
    // mask covers all 64 places.
    std::uint64_t hits =
        both_wide(p, m, firsts, finals) | std::uint64_t{both_wide(p + 32, m, firsts, finals)} << 32;
    for (; hits != 0; hits &= hits - 1) {
      const char* at = p + std::countr_zero(hits);
      if (std::memcmp(at + 1, fragment.data() + 1, m - 2) == 0) return at;
    }
  }
  *rest = p;
  return nullptr;
}

#endif

}  // namespace

std::size_t find(std::string_view text, std::string_view fragment, std::size_t from) {
  constexpr std::size_t kNone = std::string_view::npos;
  const std::size_t m = fragment.size();
  // The first test must come first: with from beyond the end, the subtraction would wrap round to
  // a huge number.
  if (from > text.size() || text.size() - from < m) return kNone;
  // Short texts, such as lines, paths and marker contents, go faster the plain way.
  if (m == 0 || text.size() - from < 256) return text.find(fragment, from);
  const char* const base = text.data();
  const char* p = base + from;
  if (m == 1) {
    const void* hit = std::memchr(p, fragment[0], text.size() - from);
    return hit == nullptr ? kNone : static_cast<const char*>(hit) - base;
  }
  // Long fragments keep memmem's guarantee of linear time.
  if (m > 64) {
    const void* hit = ::memmem(p, text.size() - from, fragment.data(), m);
    return hit == nullptr ? kNone : static_cast<const char*>(hit) - base;
  }
  // Cannot lie before p, as at least m bytes follow from.
  const char* const last = base + text.size() - m;  // the last place an occurrence may start
#if defined(__x86_64__)
  // The search starts from a copy of p, while &p receives the place where it stopped, so the loop
  // below takes up the remaining places without a gap.
  const char* hit =
      has_avx2() ? find_avx2(p, last, fragment, &p) : find_sse2(p, last, fragment, &p);
  if (hit != nullptr) return hit - base;
#endif
  for (; p <= last; ++p) {
    if (p[0] == fragment.front() && p[m - 1] == fragment.back() &&
        std::memcmp(p + 1, fragment.data() + 1, m - 2) == 0) {
      return p - base;
    }
  }
  return kNone;
}

bool contains(std::string_view text, std::string_view fragment) {
  return find(text, fragment) != std::string_view::npos;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix);
}

// Matches do not overlap and are taken from the left: replacing "aa" by "b" in "aaa" gives "ba".
void append_replaced(std::string& out, std::string_view text, std::string_view from,
                     std::string_view to) {
  // An empty fragment is found at every position without moving at forward, so the loop below
  // would never end.
  if (from.empty()) {
    out.append(text);
    return;
  }
  std::size_t at = 0;
  for (std::size_t hit; (hit = find(text, from, at)) != std::string_view::npos;) {
    out.append(text.substr(at, hit - at));
    out.append(to);
    at = hit + from.size();
  }
  out.append(text.substr(at));
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  append_replaced(out, text, from, to);
  return out;
}

namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

using CaseFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// Runs an ICU mapping, with a second try if the buffer was too small. If ICU reports a failure the
// text comes back unchanged.
std::string map_case(std::string_view utf8, CaseFn fn) {
  UErrorCode status = U_ZERO_ERROR;
  // The root locale gives the default, language-independent mapping.
  UCaseMap* map = ucasemap_open("", 0, &status);
  // Mapping can lengthen a text, so there is half as much room again and 4 bytes more: 10 bytes of
  // input get 19.
  std::string out(utf8.size() + utf8.size() / 2 + 4, '\0');
  int32_t len = 0;
  if (U_SUCCESS(status)) {
    len = fn(map, out.data(), static_cast<int32_t>(out.size()), utf8.data(),
             static_cast<int32_t>(utf8.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // ICU functions return at once when status already holds a failure, so it must be cleared
      // before the retry. On overflow len is the full length needed.
      status = U_ZERO_ERROR;
      out.resize(len);
      len = fn(map, out.data(), len, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    }
  }
  ucasemap_close(map);
  if (U_FAILURE(status)) return std::string(utf8);
  // Cuts off the unused zero bytes.
  out.resize(len);
  return out;
}

}  // namespace

// Pure ASCII needs no ICU call and keeps its length.
std::string to_lower(std::string_view utf8) {
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return map_case(utf8, ucasemap_utf8ToLower);
}

std::string to_upper(std::string_view utf8) {
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  return map_case(utf8, ucasemap_utf8ToUpper);
}

namespace {

// Length of the well-formed sequence at s[i], or 0 with `consumed` set to the length of
// the maximal prefix of a well-formed sequence found there (at least 1).
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& consumed) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = b(i);
  std::size_t need;
  // Only the second byte has a narrower range for some leads; later ones take 0x80 to 0xBF. E0 80
  // 80 fails here because 0x80 is below 0xA0.
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (lead < 0x80) {
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    // A stray continuation byte, C0, C1 or anything from F5 up can start no sequence, so it is
    // consumed alone.
    consumed = 1;
    return 0;
  }
  std::size_t k = 1;
  for (; k < need; ++k) {
    if (i + k >= s.size()) break;
    unsigned char c = b(i + k);
    bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
    if (!ok) break;
  }
  if (k == need) return need;
  // For E2 82 41 the third byte fails with k at 2, so consumed is 2 and decoding goes on at 41.
  consumed = k;
  return 0;
}

// Length of the run of ASCII bytes at the start of [p, end). Source text is mostly ASCII,
// so the run is found 64 bytes at a time: with SSE2 on every x86-64, AVX2 where there is.
std::size_t ascii_prefix_portable(const char* const begin, const char* const end) {
  const char* p = begin;
#if defined(__x86_64__)
  auto load = [](const char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  while (end - p >= 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(load(p), load(p + 16)), _mm_or_si128(load(p + 32), load(p + 48)));
    // Only tells that a high byte is somewhere in the block; the 16-byte loop below finds where.
    if (_mm_movemask_epi8(any) != 0) break;
    p += 64;
  }
  while (end - p >= 16) {
    // Bit i is the top bit of byte i, so the trailing zeros count the ASCII bytes before it: a
    // mask of 0x0008 gives 3.
    const int high = _mm_movemask_epi8(load(p));
    if (high != 0)
      return static_cast<std::size_t>(p - begin) + std::countr_zero(static_cast<unsigned>(high));
    p += 16;
  }
#endif
  while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
  return static_cast<std::size_t>(p - begin);
}

#if defined(__x86_64__)

__attribute__((target("avx2"))) __m256i load_wide(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) std::size_t ascii_prefix_avx2(const char* const begin,
                                                              const char* const end) {
  const char* p = begin;
  while (end - p >= 64 &&
         _mm256_movemask_epi8(_mm256_or_si256(load_wide(p), load_wide(p + 32))) == 0) {
    p += 64;
  }
  // The portable version takes over both the block that stopped the loop and a tail shorter than
  // 64 bytes.
  return static_cast<std::size_t>(p - begin) + ascii_prefix_portable(p, end);
}

#endif

std::size_t ascii_prefix(const char* const begin, const char* const end) {
#if defined(__x86_64__)
  if (has_avx2()) return ascii_prefix_avx2(begin, end);
#endif
  return ascii_prefix_portable(begin, end);
}

}  // namespace

// Empty input is valid; a sequence cut off by the end of the input is not.
bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // May add 0. The inner loop then moves on, because i is at a byte of 0x80 or more unless the
    // input has ended.
    i += ascii_prefix(bytes.data() + i, bytes.data() + n);
    // Then every sequence up to the next ASCII byte, which starts the skip again.
    while (i < n && static_cast<unsigned char>(bytes[i]) >= 0x80) {
      std::size_t consumed = 0;
      std::size_t len = utf8_sequence(bytes, i, consumed);
      if (len == 0) return false;
      i += len;
    }
  }
  return true;
}

// Puts one U+FFFD in place of each ill-formed stretch that utf8_sequence reports, so E2 82 before
// "b" gives a single mark. Well-formed input is copied as it is.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  // Only a first guess: a lone FF grows from one byte to three.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed = 0;
    std::size_t len = utf8_sequence(bytes, i, consumed);
    if (len != 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      // At least 1, so the loop moves forward on bad bytes too.
      i += consumed;
    }
  }
  return out;
}

}  // namespace common
