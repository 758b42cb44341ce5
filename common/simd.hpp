#pragma once

// Vector helpers for the loops that run over every byte the tools read: 16 bytes at a time
// with SSE2, which every x86-64 has, and 32 with AVX2 where common::has_avx2() says so.
// Functions marked COMMON_AVX2 may be called only from other such functions.

#include <cstdint>

#include "common/cpu.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#define COMMON_AVX2 __attribute__((target("avx2")))

namespace common::simd {

inline __m128i load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// One bit per byte of `v` (bit i for byte i) where the byte's top bit is set.
inline std::uint32_t mask16(__m128i v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }

inline __m128i equal16(const char* p, char c) {
  return _mm_cmpeq_epi8(load16(p), _mm_set1_epi8(c));
}

// The bytes at p in 'A'..'Z': shifted so that the range starts at the lowest signed byte,
// one signed comparison tells them.
inline __m128i upper16(const char* p) {
  const __m128i shifted = _mm_add_epi8(load16(p), _mm_set1_epi8(static_cast<char>(-128 - 'A')));
  return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 26)));
}

COMMON_AVX2 inline __m256i load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

COMMON_AVX2 inline std::uint32_t mask32(__m256i v) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

COMMON_AVX2 inline __m256i equal32(const char* p, char c) {
  return _mm256_cmpeq_epi8(load32(p), _mm256_set1_epi8(c));
}

COMMON_AVX2 inline __m256i upper32(const char* p) {
  const __m256i shifted =
      _mm256_add_epi8(load32(p), _mm256_set1_epi8(static_cast<char>(-128 - 'A')));
  return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(-128 + 26)), shifted);
}

}  // namespace common::simd

#endif
