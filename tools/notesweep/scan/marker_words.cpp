/*
 * Finds marker words that stand as whole words in a text, and records where each starts and which
 * word it is. The constructor fixes the word list, then find() works in two stages. On x86-64 a
 * vector pass compares the words' first two bytes with 64 positions a round and hands the
 * candidates to word_at(), which alone decides on a match. A plain loop with the same test takes
 * over at the offset where the vector pass stopped, so hits are appended in text order.
 */
#include <algorithm>
#include <array>
#include <bit>

#include "common/simd.hpp"
#include "scan/comment_lexer.hpp"
#include "scan/judgement.hpp"
#include "scan/lexer_support.hpp"

namespace notesweep {

namespace {

// Folds ASCII letters only, whatever the locale: 'T' (0x54) becomes 't' (0x74), while the bytes of
// a multi-byte UTF-8 character stay as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c & ~0x20) : c; }

}  // namespace

// words_ and types_ grow in step, so an index from word_at() is good for both. The word keeps the
// spelling it was given; its type is in capitals where case is ignored.
MarkerWords::MarkerWords(std::span<const std::string> extra_words, bool ignore_case)
    : ignore_case_(ignore_case) {
  auto add = [&](std::string_view word) {
    std::string type(word);
    if (ignore_case) std::ranges::transform(type, type.begin(), upper);
    // Duplicates are judged by type, after folding: with case ignored, "perf" and "Perf" both give
    // PERF and the second is dropped; otherwise both stay.
    if (std::ranges::find(types_, type) != types_.end()) return;
    words_.emplace_back(word);
    types_.push_back(std::move(type));
  };
  for (std::string_view word : kMarkerTypes) add(word);
  for (const std::string& word : extra_words) {
    if (!word.empty()) add(word);
  }
}

// The index of the word that starts at `at`, or -1. A word counts only without an identifier byte
// on either side; where two words fit, the one earlier in the list wins.
int MarkerWords::word_at(std::string_view text, std::size_t at) const {
  if (at > 0 && lexing::is_ident(text[at - 1])) return -1;
  const std::string_view rest = text.substr(at);
  for (std::size_t i = 0; i < words_.size(); ++i) {
    const std::string& word = words_[i];
    if (rest.size() < word.size()) continue;
    // The first byte tells most candidates apart without a compare of the whole word.
    if (ignore_case_ ? lower(rest[0]) != lower(word[0]) : rest[0] != word[0]) continue;
    const bool same = ignore_case_
                          ? std::ranges::equal(rest.substr(0, word.size()), word,
                                               [](char a, char b) { return lower(a) == lower(b); })
                          : rest.starts_with(word);
    // The length is compared first because a word that ends the text has no next byte to look at.
    if (same && (rest.size() == word.size() || !lexing::is_ident(rest[word.size()]))) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

namespace {

#if defined(__x86_64__)

// The words' first two bytes, folded to lower case where case is ignored.
template <std::size_t N>
struct Pairs {
  std::array<char, N> first{};
  std::array<char, N> second{};
};

// Needs words of at least two bytes, which find() checks beforehand. OR-ing 0x20 also merges some
// bytes that are no letters, such as '@' and '`'; that only adds candidates, which word_at() turns
// down.
template <bool Fold, std::size_t N>
Pairs<N> pairs_of(const std::vector<std::string>& words) {
  Pairs<N> pairs;
  for (std::size_t i = 0; i < N; ++i) {
    pairs.first[i] = Fold ? static_cast<char>(words[i][0] | 0x20) : words[i][0];
    pairs.second[i] = Fold ? static_cast<char>(words[i][1] | 0x20) : words[i][1];
  }
  return pairs;
}

// Where one of the pairs starts among the 16 bytes at p, a bit each.
template <bool Fold, std::size_t N>
std::uint32_t pair_hits_sse2(const char* p, const Pairs<N>& pairs) {
  __m128i a = common::simd::load16(p);
  __m128i b = common::simd::load16(p + 1);
  if constexpr (Fold) {
    a = _mm_or_si128(a, _mm_set1_epi8(0x20));
    b = _mm_or_si128(b, _mm_set1_epi8(0x20));
  }
  __m128i any = _mm_setzero_si128();
  for (std::size_t i = 0; i < N; ++i) {
    any = _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(pairs.first[i])),
                                          _mm_cmpeq_epi8(b, _mm_set1_epi8(pairs.second[i]))));
  }
  return common::simd::mask16(any);
}

template <bool Fold, std::size_t N>
COMMON_AVX2 std::uint32_t pair_hits_avx2(const char* p, const Pairs<N>& pairs) {
  __m256i a = common::simd::load32(p);
  __m256i b = common::simd::load32(p + 1);
  if constexpr (Fold) {
    a = _mm256_or_si256(a, _mm256_set1_epi8(0x20));
    b = _mm256_or_si256(b, _mm256_set1_epi8(0x20));
  }
  __m256i any = _mm256_setzero_si256();
  for (std::size_t i = 0; i < N; ++i) {
    any = _mm256_or_si256(
        any, _mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8(pairs.first[i])),
                              _mm256_cmpeq_epi8(b, _mm256_set1_epi8(pairs.second[i]))));
  }
  return common::simd::mask32(any);
}

// Each candidate of a 64-bit mask at `at` checked in full.
inline void take(std::uint64_t hits, std::size_t at, std::string_view text, const MarkerWords& self,
                 WordHits& out) {
  // Clearing the lowest set bit each time keeps text order: 0b10100 gives at + 2, then at + 4.
  // word_at() gets the whole text, so a word may run past the round's 64 bytes.
  for (; hits != 0; hits &= hits - 1) {
    const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(hits));
    if (const int word = self.word_at(text, i); word >= 0) {
      out.emplace_back(i, static_cast<std::uint8_t>(word));
    }
  }
}

// The offset up to which the text was searched, 64 bytes a round.
template <bool Fold, std::size_t N>
std::size_t find_sse2(std::string_view text, const Pairs<N>& pairs, const MarkerWords& self,
                      WordHits& out) {
  const char* const begin = text.data();
  std::size_t at = 0;
  // The load of second bytes reaches at + 64, hence 65. A text of 130 bytes takes rounds at 0 and
  // 64 and returns 128; one of 64 bytes takes none.
  for (; at + 65 <= text.size(); at += 64) {
    // Masks are widened before the shift, since shifting a 32-bit value by 32 or more is
    // undefined.
    const std::uint64_t hits = pair_hits_sse2<Fold>(begin + at, pairs) |
                               std::uint64_t{pair_hits_sse2<Fold>(begin + at + 16, pairs)} << 16 |
                               std::uint64_t{pair_hits_sse2<Fold>(begin + at + 32, pairs)} << 32 |
                               std::uint64_t{pair_hits_sse2<Fold>(begin + at + 48, pairs)} << 48;
    if (hits != 0) take(hits, at, text, self, out);
  }
  return at;
}

template <bool Fold, std::size_t N>
COMMON_AVX2 std::size_t find_avx2(std::string_view text, const Pairs<N>& pairs,
                                  const MarkerWords& self, WordHits& out) {
  const char* const begin = text.data();
  std::size_t at = 0;
  for (; at + 65 <= text.size(); at += 64) {
    const std::uint64_t hits = pair_hits_avx2<Fold>(begin + at, pairs) |
                               std::uint64_t{pair_hits_avx2<Fold>(begin + at + 32, pairs)} << 32;
    if (hits != 0) take(hits, at, text, self, out);
  }
  return at;
}

template <bool Fold, std::size_t N>
std::size_t find_vector(std::string_view text, const std::vector<std::string>& words,
                        const MarkerWords& self, WordHits& out) {
  const Pairs<N> pairs = pairs_of<Fold, N>(words);
  return common::has_avx2() ? find_avx2<Fold>(text, pairs, self, out)
                            : find_sse2<Fold>(text, pairs, self, out);
}

// The five words, and up to three --marker words, with a loop the compiler unrolls.
template <bool Fold>
std::size_t find_words(std::string_view text, const std::vector<std::string>& words,
                       const MarkerWords& self, WordHits& out) {
  switch (words.size()) {
    case 5:
      return find_vector<Fold, 5>(text, words, self, out);
    case 6:
      return find_vector<Fold, 6>(text, words, self, out);
    case 7:
      return find_vector<Fold, 7>(text, words, self, out);
    case 8:
      return find_vector<Fold, 8>(text, words, self, out);
    // For more than eight words nothing is searched here, and the 0 makes find() run its plain
    // loop over the whole text.
    default:
      return 0;
  }
}

#endif

}  // namespace

void MarkerWords::find(std::string_view text, WordHits& out) const {
  std::size_t from = 0;
#if defined(__x86_64__)
  // A single one-byte word keeps the whole text out of the vector pass, as it has no second byte
  // to pair.
  if (std::ranges::all_of(words_, [](const std::string& w) { return w.size() >= 2; })) {
    from = ignore_case_ ? find_words<true>(text, words_, *this, out)
                        : find_words<false>(text, words_, *this, out);
  }
#endif
  // Covers the last 1 to 64 bytes after the vector rounds, or the whole text where none ran.
  for (std::size_t i = from; i < text.size(); ++i) {
    if (!lexing::is_ident(text[i])) continue;
    if (const int word = word_at(text, i); word >= 0) {
      out.emplace_back(i, static_cast<std::uint8_t>(word));
    }
  }
}

}  // namespace notesweep
