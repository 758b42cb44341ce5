/*
 * Searches bytes for a fragment and builds replacement on that search. find picks a method by
 * size: the library's search for short texts, memchr for one byte, memmem for long fragments, and
 * otherwise a vector filter that tests 64 starting places at once. The filter's leftover places go
 * through a plain loop, which is the whole search where there is no x86-64.
 */
#include "common/text_search.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/simd.hpp"

namespace common {

namespace {

// Places that hold a fragment's first and last bytes, 64 at a time; only those are
// compared in full. Returns the first occurrence in [p, last], or nullptr once fewer than
// 64 places are left, from which *rest goes on.
#if defined(__x86_64__)

const char* find_sse2(const char* p, const char* last, std::string_view fragment,
                      const char** rest) {
  const std::size_t m = fragment.size();
  auto both = [&](const char* q) {
    return _mm_and_si128(simd::equal16(q, fragment.front()),
                         simd::equal16(q + m - 1, fragment.back()));
  };
  // Stopping here keeps the loads in bounds: the last byte read is p + 63 + m - 1, before the
  // text's end at last + m.
  for (; last - p >= 64; p += 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(both(p), both(p + 16)), _mm_or_si128(both(p + 32), both(p + 48)));
    // One test rejects all 64 places; the masks per 16 are worked out only after a possible hit.
    if (simd::mask16(any) == 0) continue;
    for (int i = 0; i < 64; i += 16) {
      for (std::uint32_t hits = simd::mask16(both(p + i)); hits != 0; hits &= hits - 1) {
        const char* at = p + i + std::countr_zero(hits);
        // Needs m >= 2, or the length would wrap; for m = 2 it compares nothing and the two
        // matched bytes suffice.
        if (std::memcmp(at + 1, fragment.data() + 1, m - 2) == 0) return at;
      }
    }
  }
  *rest = p;
  return nullptr;
}

// Bit i marks a place q + i whose first and last bytes both fit.
COMMON_AVX2 std::uint32_t both_wide(const char* q, std::size_t m, char first, char final) {
  return simd::mask32(_mm256_and_si256(simd::equal32(q, first), simd::equal32(q + m - 1, final)));
}

COMMON_AVX2 const char* find_avx2(const char* p, const char* last, std::string_view fragment,
                                  const char** rest) {
  const std::size_t m = fragment.size();
  const char first = fragment.front();
  const char final = fragment.back();
  for (; last - p >= 64; p += 64) {
    // Low half for p, high half for p + 32, so the lowest set bit is the earliest place.
    std::uint64_t hits =
        both_wide(p, m, first, final) | std::uint64_t{both_wide(p + 32, m, first, final)} << 32;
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

// Returns an offset from the start of text, not from from. An empty fragment is found at from
// itself, even at the text's end.
std::size_t find(std::string_view text, std::string_view fragment, std::size_t from) {
  constexpr std::size_t kNone = std::string_view::npos;
  const std::size_t m = fragment.size();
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
  const char* const last = base + text.size() - m;  // the last place an occurrence may start
#if defined(__x86_64__)
  // p is passed by value and also written through &p, so after a miss it points to the first place
  // not yet tried.
  const char* hit =
      has_avx2() ? find_avx2(p, last, fragment, &p) : find_sse2(p, last, fragment, &p);
  if (hit != nullptr) return hit - base;
#endif
  // Includes last itself, so a match ending on the text's final byte is found.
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

void append_replaced(std::string& out, std::string_view text, std::string_view from,
                     std::string_view to) {
  // Without this an empty fragment would match at the same place for ever.
  if (from.empty()) {
    out.append(text);
    return;
  }
  std::size_t at = 0;
  for (std::size_t hit; (hit = find(text, from, at)) != std::string_view::npos;) {
    out.append(text.substr(at, hit - at));
    out.append(to);
    // Goes on after the match in text, so inserted text is not searched again.
    at = hit + from.size();
  }
  out.append(text.substr(at));
}

}  // namespace common
