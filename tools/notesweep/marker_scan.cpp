#include "marker_scan.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/simd.hpp"
#include "common/text_trim.hpp"

namespace notesweep {

namespace {

struct Marker {
  std::string_view text;
  std::string_view type;
};

// Searched in this order on every line, which is also the order of one line's records.
constexpr std::array<Marker, 7> kMarkers = {{
    {"// TODO", "TODO"},
    {"// FIXME", "FIXME"},
    {"// XXX", "XXX"},
    {"// HACK", "HACK"},
    {"// BUG", "BUG"},
    {"/* TODO", "TODO"},
    {"/* FIXME", "FIXME"},
}};

// Appends the records of one line; every marker starts at or after `from`.
void scan_line(std::string_view line, std::size_t from, std::uint64_t number,
               const std::string& path_text, std::vector<TodoInfo>& out) {
  std::string_view rest = line.substr(from);
  for (const Marker& marker : kMarkers) {
    std::size_t at = rest.find(marker.text);
    if (at == std::string_view::npos) continue;
    const std::string_view after = rest.substr(at + marker.text.size());
    std::string_view content = common::trim(after);
    out.push_back(TodoInfo{path_text,
                           number,
                           std::string(content),
                           std::string(marker.type),
                           {},
                           std::string(marker_reference(after))});
  }
}

// Whether a marker could start at p: "// " or "/* " and the first letter of a type.
bool may_start_marker(const char* p) {
  return p[0] == '/' && (p[1] == '/' || p[1] == '*') && p[2] == ' ' &&
         (p[3] == 'T' || p[3] == 'F' || p[3] == 'X' || p[3] == 'H' || p[3] == 'B');
}

#if defined(__x86_64__)

namespace simd = common::simd;

// The scan runs over every byte the tool reads, so it has to keep pace with the read
// itself: 64 bytes at a time. A marker opens with '/', one byte, a blank and two capitals
// ("// TODO", "/* FIXME"); the four tests together pass almost nothing else in source
// text, so a block costs one branch that nearly always goes the same way. A separate
// first test for '/' alone would be cheaper per block but is taken often enough, in
// commented code, to cost more in mispredicted branches than it saves.

__m128i marker_shapes_sse2(const char* q) {
  const __m128i opener = _mm_and_si128(simd::equal16(q, '/'), simd::equal16(q + 2, ' '));
  return _mm_and_si128(opener, _mm_and_si128(simd::upper16(q + 3), simd::upper16(q + 4)));
}

// The first place at or after p where a marker could start, or nullptr.
const char* next_candidate_sse2(const char* p, const char* end) {
  for (; end - p >= 64 + 4; p += 64) {
    const __m128i a = marker_shapes_sse2(p);
    const __m128i b = marker_shapes_sse2(p + 16);
    const __m128i c = marker_shapes_sse2(p + 32);
    const __m128i d = marker_shapes_sse2(p + 48);
    if (simd::mask16(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) continue;
    std::uint64_t hits = simd::mask16(a) | std::uint64_t{simd::mask16(b)} << 16 |
                         std::uint64_t{simd::mask16(c)} << 32 |
                         std::uint64_t{simd::mask16(d)} << 48;
    for (; hits != 0; hits &= hits - 1) {
      const char* at = p + std::countr_zero(hits);
      if (may_start_marker(at)) return at;
    }
  }
  for (; end - p >= 4; ++p) {
    if (may_start_marker(p)) return p;
  }
  return nullptr;
}

COMMON_AVX2 __m256i marker_shapes_avx2(const char* q) {
  const __m256i opener = _mm256_and_si256(simd::equal32(q, '/'), simd::equal32(q + 2, ' '));
  return _mm256_and_si256(opener, _mm256_and_si256(simd::upper32(q + 3), simd::upper32(q + 4)));
}

COMMON_AVX2 const char* next_candidate_avx2(const char* p, const char* end) {
  for (; end - p >= 64 + 4; p += 64) {
    const __m256i low = marker_shapes_avx2(p);
    const __m256i high = marker_shapes_avx2(p + 32);
    const __m256i any = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(any, any)) continue;
    std::uint64_t hits = simd::mask32(low) | std::uint64_t{simd::mask32(high)} << 32;
    for (; hits != 0; hits &= hits - 1) {
      const char* at = p + std::countr_zero(hits);
      if (may_start_marker(at)) return at;
    }
  }
  return next_candidate_sse2(p, end);
}

const char* next_candidate(const char* p, const char* end) {
  return common::has_avx2() ? next_candidate_avx2(p, end) : next_candidate_sse2(p, end);
}

// The number of line feeds in [from, to).
std::uint64_t count_line_feeds_sse2(const char* from, const char* to) {
  std::uint64_t count = 0;
  while (to - from >= 16) {
    // Each byte lane counts up to 255 feeds before the lanes are summed.
    __m128i lanes = _mm_setzero_si128();
    for (int i = 0; i < 255 && to - from >= 16; ++i, from += 16) {
      lanes = _mm_sub_epi8(lanes, simd::equal16(from, '\n'));
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
  return count + static_cast<std::uint64_t>(std::count(from, to, '\n'));
}

COMMON_AVX2 std::uint64_t count_line_feeds_avx2(const char* from, const char* to) {
  std::uint64_t count = 0;
  while (to - from >= 32) {
    __m256i lanes = _mm256_setzero_si256();
    for (int i = 0; i < 255 && to - from >= 32; ++i, from += 32) {
      lanes = _mm256_sub_epi8(lanes, simd::equal32(from, '\n'));
    }
    const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
    std::uint64_t parts[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(parts), sums);
    count += parts[0] + parts[1] + parts[2] + parts[3];
  }
  return count + count_line_feeds_sse2(from, to);
}

std::uint64_t count_line_feeds(const char* from, const char* to) {
  return common::has_avx2() ? count_line_feeds_avx2(from, to) : count_line_feeds_sse2(from, to);
}

#else

const char* next_candidate(const char* p, const char* end) {
  while (end - p >= 4) {
    p = static_cast<const char*>(std::memchr(p, '/', end - p - 3));
    if (p == nullptr) return nullptr;
    if (may_start_marker(p)) return p;
    ++p;
  }
  return nullptr;
}

std::uint64_t count_line_feeds(const char* from, const char* to) {
  return static_cast<std::uint64_t>(std::count(from, to, '\n'));
}

#endif

// Whether one of the markers starts at p, a candidate with four bytes at least.
bool marker_at(const char* p, const char* end) {
  for (const Marker& marker : kMarkers) {
    // The opener and the type's first letter tell the markers apart: at most one is
    // compared in full.
    if (marker.text[1] == p[1] && marker.text[3] == p[3] &&
        static_cast<std::size_t>(end - p) >= marker.text.size() &&
        std::memcmp(p, marker.text.data(), marker.text.size()) == 0) {
      return true;
    }
  }
  return false;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::string_view marker_reference(std::string_view after) {
  if (!after.starts_with('(')) return {};
  const std::size_t close = after.find(')');
  if (close == std::string_view::npos || close == 1) return {};
  const std::string_view label = after.substr(1, close - 1);
  if (std::ranges::any_of(label, [](char c) { return is_blank(c) || c == '('; })) return {};
  return label;
}

MarkerTable default_marker_table(std::span<const std::string> extra_words) {
  MarkerTable table;
  for (const Marker& marker : kMarkers) {
    table.markers.push_back({std::string(marker.text), std::string(marker.type)});
  }
  for (const std::string& word : extra_words) {
    if (std::ranges::find(kMarkers, std::string_view(word), &Marker::type) != kMarkers.end()) {
      continue;
    }
    table.markers.push_back({"// " + word, word});
    table.markers.push_back({"/* " + word, word});
  }
  return table;
}

void scan_text(std::string_view text, const std::string& path_text, const MarkerTable& table,
               std::vector<TodoInfo>& out) {
  // A plain table by lines; the sieve above serves the default markers.
  std::uint64_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    ++number;
    const std::string_view trimmed = common::trim(line);
    for (const MarkerText& marker : table.markers) {
      const std::size_t at = trimmed.find(marker.text);
      if (at == std::string_view::npos) continue;
      const std::string_view after = trimmed.substr(at + marker.text.size());
      out.push_back(TodoInfo{path_text,
                             number,
                             std::string(common::trim(after)),
                             marker.type,
                             {},
                             std::string(marker_reference(after)),
                             table.file_type});
    }
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
}

void scan_text(std::string_view text, const std::string& path_text, std::vector<TodoInfo>& out) {
  // Markers are rare: lines are looked at, and counted, only where a marker starts.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* counted = begin;  // start of the line numbered `number`
  std::uint64_t number = 1;
  const char* pos = begin;
  while (pos < end) {
    const char* slash = next_candidate(pos, end);
    if (slash == nullptr) break;
    if (!marker_at(slash, end)) {
      pos = slash + 1;
      continue;
    }
    number += count_line_feeds(counted, slash);
    const void* previous_lf = ::memrchr(counted, '\n', slash - counted);
    const char* line_start =
        previous_lf != nullptr ? static_cast<const char*>(previous_lf) + 1 : counted;
    const char* lf = static_cast<const char*>(std::memchr(slash, '\n', end - slash));
    const char* line_end = lf != nullptr ? lf : end;
    std::string_view line(line_start, line_end - line_start);
    if (lf != nullptr && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // No marker starts before `slash` on this line: every '/' before it was looked at.
    scan_line(line, slash - line_start, number, path_text, out);
    if (lf == nullptr) break;
    pos = counted = lf + 1;
    ++number;
  }
}

}  // namespace notesweep
