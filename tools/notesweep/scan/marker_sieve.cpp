#include "scan/marker_sieve.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/simd.hpp"
#include "common/text_trim.hpp"
#include "scan/lexer_support.hpp"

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
void scan_line(std::string_view line, std::size_t from, std::uint64_t number, Records& out) {
  std::string_view rest = line.substr(from);
  for (const Marker& marker : kMarkers) {
    std::size_t at = rest.find(marker.text);
    if (at == std::string_view::npos) continue;
    const std::string_view after = rest.substr(at + marker.text.size());
    out.add(number, common::trim(after), marker.type, marker_reference(after));
  }
}

// The same for a table's markers, which are found in the trimmed line.
void scan_table_line(std::string_view line, std::size_t from, std::uint64_t number,
                     const MarkerTable& table, Records& out) {
  const std::string_view trimmed = common::trim(line);
  const std::size_t start = static_cast<std::size_t>(trimmed.data() - line.data());
  const std::string_view rest =
      from > start ? trimmed.substr(std::min(from - start, trimmed.size())) : trimmed;
  for (const MarkerText& marker : table.markers) {
    const std::size_t at = rest.find(marker.text);
    if (at == std::string_view::npos) continue;
    const std::string_view after = rest.substr(at + marker.text.size());
    out.add(number, common::trim(after), marker.type, marker_reference(after), table.file_type);
  }
}

// Whether a marker could start at p: "// " or "/* " and the first letter of a type.
bool may_start_marker(const char* p) {
  return p[0] == '/' && (p[1] == '/' || p[1] == '*') && p[2] == ' ' &&
         (p[3] == 'T' || p[3] == 'F' || p[3] == 'X' || p[3] == 'H' || p[3] == 'B');
}

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

using Group = MarkerSieve::Group;

// The seven markers of a plain run: '/', one byte, a blank and two capitals.
struct PlainShape {
  static constexpr std::ptrdiff_t kTail = 4;  // bytes a candidate needs at least
  // The vector test leaves out the second byte and the first letter: looked at per hit.
  static constexpr bool kRecheck = true;
  std::ptrdiff_t reach() const { return 4; }
  bool may_start(const char* p, const char*) const { return may_start_marker(p); }
};

// The N groups of a table's sieve, each followed by C capitals.
template <std::size_t N, std::uint8_t C>
struct TableShape {
  static constexpr std::ptrdiff_t kTail = 1;
  static constexpr bool kRecheck = false;
  std::array<Group, N> groups;
  std::ptrdiff_t reach_ = 0;

  explicit TableShape(std::span<const Group> from) {
    std::copy_n(from.begin(), N, groups.begin());
    for (const Group& g : groups) reach_ = std::max<std::ptrdiff_t>(reach_, g.offset + C);
  }
  std::ptrdiff_t reach() const { return reach_; }
  bool may_start(const char* p, const char* end) const {
    const std::ptrdiff_t left = end - p;
    return std::ranges::any_of(groups, [&](const Group& g) {
      return left > g.offset + C && p[0] == g.first && p[g.offset] == g.at_offset &&
             (C < 1 || is_capital(p[g.offset + 1])) && (C < 2 || is_capital(p[g.offset + 2]));
    });
  }
};

#if defined(__x86_64__)

namespace simd = common::simd;

// The scan runs over every byte the tool reads, so it has to keep pace with the read
// itself: 64 bytes at a time. A marker opens with '/', one byte, a blank and two capitals
// ("// TODO", "/* FIXME"); the four tests together pass almost nothing else in source
// text, so a block costs one branch that nearly always goes the same way. A separate
// first test for '/' alone would be cheaper per block but is taken often enough, in
// commented code, to cost more in mispredicted branches than it saves. A table's groups
// are the same test with their own bytes and offsets.

__m128i marker_shapes_sse2(const PlainShape&, const char* q) {
  const __m128i opener = _mm_and_si128(simd::equal16(q, '/'), simd::equal16(q + 2, ' '));
  return _mm_and_si128(opener, _mm_and_si128(simd::upper16(q + 3), simd::upper16(q + 4)));
}

template <std::size_t N, std::uint8_t C>
__m128i marker_shapes_sse2(const TableShape<N, C>& shape, const char* q) {
  __m128i any = _mm_setzero_si128();
  for (const Group& g : shape.groups) {
    __m128i m = _mm_and_si128(simd::equal16(q, g.first), simd::equal16(q + g.offset, g.at_offset));
    if constexpr (C > 0) m = _mm_and_si128(m, simd::upper16(q + g.offset + 1));
    if constexpr (C > 1) m = _mm_and_si128(m, simd::upper16(q + g.offset + 2));
    any = _mm_or_si128(any, m);
  }
  return any;
}

// The first place at or after p where a marker could start, or nullptr.
template <typename Shape>
const char* next_candidate_sse2(const Shape& shape, const char* p, const char* end) {
  for (; end - p >= 64 + shape.reach(); p += 64) {
    const __m128i a = marker_shapes_sse2(shape, p);
    const __m128i b = marker_shapes_sse2(shape, p + 16);
    const __m128i c = marker_shapes_sse2(shape, p + 32);
    const __m128i d = marker_shapes_sse2(shape, p + 48);
    if (simd::mask16(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) continue;
    std::uint64_t hits = simd::mask16(a) | std::uint64_t{simd::mask16(b)} << 16 |
                         std::uint64_t{simd::mask16(c)} << 32 |
                         std::uint64_t{simd::mask16(d)} << 48;
    for (; hits != 0; hits &= hits - 1) {
      const char* at = p + std::countr_zero(hits);
      if (!Shape::kRecheck || shape.may_start(at, end)) return at;
    }
  }
  for (; end - p >= Shape::kTail; ++p) {
    if (shape.may_start(p, end)) return p;
  }
  return nullptr;
}

COMMON_AVX2 __m256i marker_shapes_avx2(const PlainShape&, const char* q) {
  const __m256i opener = _mm256_and_si256(simd::equal32(q, '/'), simd::equal32(q + 2, ' '));
  return _mm256_and_si256(opener, _mm256_and_si256(simd::upper32(q + 3), simd::upper32(q + 4)));
}

template <std::size_t N, std::uint8_t C>
COMMON_AVX2 __m256i marker_shapes_avx2(const TableShape<N, C>& shape, const char* q) {
  __m256i any = _mm256_setzero_si256();
  for (const Group& g : shape.groups) {
    __m256i m =
        _mm256_and_si256(simd::equal32(q, g.first), simd::equal32(q + g.offset, g.at_offset));
    if constexpr (C > 0) m = _mm256_and_si256(m, simd::upper32(q + g.offset + 1));
    if constexpr (C > 1) m = _mm256_and_si256(m, simd::upper32(q + g.offset + 2));
    any = _mm256_or_si256(any, m);
  }
  return any;
}

template <typename Shape>
COMMON_AVX2 const char* next_candidate_avx2(const Shape& shape, const char* p, const char* end) {
  for (; end - p >= 64 + shape.reach(); p += 64) {
    const __m256i low = marker_shapes_avx2(shape, p);
    const __m256i high = marker_shapes_avx2(shape, p + 32);
    const __m256i any = _mm256_or_si256(low, high);
    if (_mm256_testz_si256(any, any)) continue;
    std::uint64_t hits = simd::mask32(low) | std::uint64_t{simd::mask32(high)} << 32;
    for (; hits != 0; hits &= hits - 1) {
      const char* at = p + std::countr_zero(hits);
      if (!Shape::kRecheck || shape.may_start(at, end)) return at;
    }
  }
  return next_candidate_sse2(shape, p, end);
}

// The search for one text's candidates, chosen once for the processor.
template <typename Shape>
auto candidate_finder() {
  return common::has_avx2() ? next_candidate_avx2<Shape> : next_candidate_sse2<Shape>;
}

#else

template <typename Shape>
const char* next_candidate_scalar(const Shape& shape, const char* p, const char* end) {
  for (; end - p >= Shape::kTail; ++p) {
    if (shape.may_start(p, end)) return p;
  }
  return nullptr;
}

template <typename Shape>
auto candidate_finder() {
  return next_candidate_scalar<Shape>;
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

// Whether one of a table's markers starts at p.
bool table_marker_at(const MarkerTable& table, const char* p, const char* end) {
  const std::size_t left = static_cast<std::size_t>(end - p);
  return std::ranges::any_of(table.markers, [&](const MarkerText& marker) {
    return marker.text[0] == p[0] && left >= marker.text.size() &&
           std::memcmp(p, marker.text.data(), marker.text.size()) == 0;
  });
}

// Markers are rare: lines are looked at, and counted, only where a marker starts. `next`
// finds a place where one could start, `starts` tells whether one does, and `line` appends
// the records of its line given where in the line the first one may start.
template <typename Next, typename Starts, typename Line>
void scan_candidates(std::string_view text, Next next, Starts starts, Line line_records) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* counted = begin;  // start of the line numbered `number`
  std::uint64_t number = 1;
  const char* pos = begin;
  while (pos < end) {
    const char* candidate = next(pos, end);
    if (candidate == nullptr) break;
    if (!starts(candidate, end)) {
      pos = candidate + 1;
      continue;
    }
    number += lexing::count_line_feeds(counted, candidate);
    const void* previous_lf = ::memrchr(counted, '\n', candidate - counted);
    const char* line_start =
        previous_lf != nullptr ? static_cast<const char*>(previous_lf) + 1 : counted;
    const char* lf = static_cast<const char*>(std::memchr(candidate, '\n', end - candidate));
    const char* line_end = lf != nullptr ? lf : end;
    std::string_view line(line_start, line_end - line_start);
    if (lf != nullptr && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // No marker starts before the candidate on this line: every place before it was
    // looked at.
    line_records(line, static_cast<std::size_t>(candidate - line_start), number);
    if (lf == nullptr) break;
    pos = counted = lf + 1;
    ++number;
  }
}

// A table the sieve cannot serve, line by line.
void scan_lines(std::string_view text, const MarkerTable& table, Records& out) {
  std::uint64_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    scan_table_line(line, 0, ++number, table, out);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
}

template <std::size_t N, std::uint8_t C>
void scan_table(std::string_view text, const MarkerSieve& sieve, Records& out) {
  const TableShape<N, C> shape(sieve.groups());
  const auto find = candidate_finder<TableShape<N, C>>();
  const MarkerTable& table = sieve.table();
  scan_candidates(
      text, [&](const char* p, const char* end) { return find(shape, p, end); },
      [&](const char* p, const char* end) { return table_marker_at(table, p, end); },
      [&](std::string_view line, std::size_t from, std::uint64_t number) {
        scan_table_line(line, from, number, table, out);
      });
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

MarkerSieve::MarkerSieve(const MarkerTable& table) : table_(&table) {
  // A marker's group: its first byte, and the blank after its comment text (or, without a
  // blank, its second byte); the capitals that follow are counted for every group at once.
  constexpr std::size_t kMaxOffset = 15;
  for (const MarkerText& marker : table.markers) {
    const std::string_view text = marker.text;
    std::size_t offset = text.find(' ');
    if (offset == std::string_view::npos) offset = text.size() > 1 ? 1 : 0;
    if (text.empty() || offset > kMaxOffset) {
      group_count_ = 0;
      return;
    }
    std::uint8_t capitals = 0;
    while (capitals < 2 && offset + 1 + capitals < text.size() &&
           is_capital(text[offset + 1 + capitals])) {
      ++capitals;
    }
    capitals_ = std::min(capitals_, capitals);
    const Group group{text[0], text[offset], static_cast<std::uint8_t>(offset)};
    if (std::find(groups_.begin(), groups_.begin() + group_count_, group) !=
        groups_.begin() + group_count_) {
      continue;
    }
    if (group_count_ == kMaxGroups) {
      group_count_ = 0;
      return;
    } else {
      groups_[group_count_++] = group;
    }
  }
}

namespace {

template <std::uint8_t C>
void scan_groups(std::string_view text, const MarkerSieve& sieve, Records& out) {
  switch (sieve.groups().size()) {
    case 1:
      return scan_table<1, C>(text, sieve, out);
    case 2:
      return scan_table<2, C>(text, sieve, out);
    case 3:
      return scan_table<3, C>(text, sieve, out);
    default:
      return scan_table<4, C>(text, sieve, out);
  }
}

}  // namespace

void scan_text(std::string_view text, const MarkerSieve& sieve, Records& out) {
  if (sieve.groups().empty()) {
    if (!sieve.table().markers.empty()) scan_lines(text, sieve.table(), out);
    return;
  }
  switch (sieve.capitals()) {
    case 0:
      return scan_groups<0>(text, sieve, out);
    case 1:
      return scan_groups<1>(text, sieve, out);
    default:
      return scan_groups<2>(text, sieve, out);
  }
}

void scan_text(std::string_view text, const MarkerTable& table, Records& out) {
  scan_text(text, MarkerSieve(table), out);
}

void scan_text(std::string_view text, Records& out) {
  static constexpr PlainShape kShape;
  const auto find = candidate_finder<PlainShape>();
  scan_candidates(
      text, [&](const char* p, const char* end) { return find(kShape, p, end); },
      [](const char* p, const char* end) { return marker_at(p, end); },
      [&](std::string_view line, std::size_t from, std::uint64_t number) {
        scan_line(line, from, number, out);
      });
}

void scan_text(std::string_view text, std::string_view path_text, Records& out) {
  out.begin_file(path_text);
  scan_text(text, out);
}

void scan_text(std::string_view text, std::string_view path_text, const MarkerTable& table,
               Records& out) {
  out.begin_file(path_text);
  scan_text(text, table, out);
}

void scan_text(std::string_view text, std::string_view path_text, const MarkerSieve& sieve,
               Records& out) {
  out.begin_file(path_text);
  scan_text(text, sieve, out);
}

}  // namespace notesweep
