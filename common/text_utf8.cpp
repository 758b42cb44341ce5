#include "common/text_utf8.hpp"

#include <bit>
#include <cstdint>

#include "common/simd.hpp"

namespace common {

namespace {

// Length of the well-formed sequence at s[i], or 0 with `consumed` set to the length of
// the maximal prefix of a well-formed sequence found there (at least 1).
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& consumed) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = b(i);
  std::size_t need;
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
  consumed = k;
  return 0;
}

// Length of the run of ASCII bytes at the start of [p, end). Source text is mostly ASCII,
// so the run is found 64 bytes at a time.
#if defined(__x86_64__)

std::size_t ascii_prefix_sse2(const char* const begin, const char* const end) {
  using simd::load16;
  using simd::mask16;
  const char* p = begin;
  while (end - p >= 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(load16(p), load16(p + 16)),
                                     _mm_or_si128(load16(p + 32), load16(p + 48)));
    if (mask16(any) != 0) break;
    p += 64;
  }
  while (end - p >= 16) {
    const std::uint32_t high = mask16(load16(p));
    if (high != 0) return static_cast<std::size_t>(p - begin) + std::countr_zero(high);
    p += 16;
  }
  while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
  return static_cast<std::size_t>(p - begin);
}

COMMON_AVX2 std::size_t ascii_prefix_avx2(const char* const begin, const char* const end) {
  using simd::load32;
  const char* p = begin;
  while (end - p >= 64 && simd::mask32(_mm256_or_si256(load32(p), load32(p + 32))) == 0) {
    p += 64;
  }
  return static_cast<std::size_t>(p - begin) + ascii_prefix_sse2(p, end);
}

std::size_t ascii_prefix(const char* const begin, const char* const end) {
  return has_avx2() ? ascii_prefix_avx2(begin, end) : ascii_prefix_sse2(begin, end);
}

#else

std::size_t ascii_prefix(const char* const begin, const char* const end) {
  const char* p = begin;
  while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
  return static_cast<std::size_t>(p - begin);
}

#endif

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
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

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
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
      i += consumed;
    }
  }
  return out;
}

}  // namespace common
