#pragma once

namespace common {

// Whether the processor has AVX2, asked once. The loops that run over every byte the
// tools read take twice the width where it has. Built with COMMON_NARROW_SIMD the answer
// is no, so that tests reach the SSE2 loops on any machine.
inline bool has_avx2() {
#if defined(__x86_64__) && !defined(COMMON_NARROW_SIMD)
  static const bool present = __builtin_cpu_supports("avx2");
  return present;
#else
  return false;
#endif
}

}  // namespace common
