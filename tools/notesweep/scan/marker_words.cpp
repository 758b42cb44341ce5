#include <algorithm>
#include <bit>

#include "common/simd.hpp"
#include "scan/comment_lexer.hpp"
#include "scan/judgement.hpp"

namespace notesweep {

namespace {

bool is_word_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c & ~0x20) : c; }

// The vector search takes the words by their first two bytes, each pair one test.
constexpr std::size_t kMaxPairs = 16;

}  // namespace

MarkerWords::MarkerWords(std::span<const std::string> extra_words, bool ignore_case)
    : ignore_case_(ignore_case) {
  auto add = [&](std::string_view word) {
    std::string type(word);
    if (ignore_case) std::ranges::transform(type, type.begin(), upper);
    if (std::ranges::find(types_, type) != types_.end()) return;
    words_.emplace_back(word);
    types_.push_back(std::move(type));
  };
  for (std::string_view word : kMarkerTypes) add(word);
  for (const std::string& word : extra_words) {
    if (!word.empty()) add(word);
  }
}

int MarkerWords::word_at(std::string_view text, std::size_t at) const {
  if (at > 0 && is_word_byte(text[at - 1])) return -1;
  const std::string_view rest = text.substr(at);
  for (std::size_t i = 0; i < words_.size(); ++i) {
    const std::string& word = words_[i];
    if (rest.size() < word.size()) continue;
    const bool same = ignore_case_
                          ? std::ranges::equal(rest.substr(0, word.size()), word,
                                               [](char a, char b) { return lower(a) == lower(b); })
                          : rest.starts_with(word);
    if (same && (rest.size() == word.size() || !is_word_byte(rest[word.size()]))) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

namespace {

#if defined(__x86_64__)

// Offsets of the 16 bytes at p where one of `pairs` starts.
template <bool Fold>
std::uint32_t pair_hits(const char* p, const __m128i* firsts, const __m128i* seconds,
                        std::size_t pairs) {
  __m128i a = common::simd::load16(p);
  __m128i b = common::simd::load16(p + 1);
  if constexpr (Fold) {
    a = _mm_or_si128(a, _mm_set1_epi8(0x20));
    b = _mm_or_si128(b, _mm_set1_epi8(0x20));
  }
  __m128i any = _mm_setzero_si128();
  for (std::size_t i = 0; i < pairs; ++i) {
    any = _mm_or_si128(any,
                       _mm_and_si128(_mm_cmpeq_epi8(a, firsts[i]), _mm_cmpeq_epi8(b, seconds[i])));
  }
  return common::simd::mask16(any);
}

template <bool Fold>
std::size_t find_vector(std::string_view text, const std::vector<std::string>& words,
                        const MarkerWords& self,
                        std::vector<std::pair<std::size_t, std::uint8_t>>& out) {
  __m128i firsts[kMaxPairs];
  __m128i seconds[kMaxPairs];
  std::size_t pairs = 0;
  for (const std::string& word : words) {
    const char a = Fold ? static_cast<char>(word[0] | 0x20) : word[0];
    const char b = Fold ? static_cast<char>(word[1] | 0x20) : word[1];
    firsts[pairs] = _mm_set1_epi8(a);
    seconds[pairs] = _mm_set1_epi8(b);
    ++pairs;
  }
  const char* const begin = text.data();
  std::size_t at = 0;
  // Two blocks a round: most rounds find nothing in either.
  for (; at + 33 <= text.size(); at += 32) {
    const std::uint32_t low = pair_hits<Fold>(begin + at, firsts, seconds, pairs);
    const std::uint32_t high = pair_hits<Fold>(begin + at + 16, firsts, seconds, pairs);
    for (std::uint32_t hits = low | high << 16; hits != 0; hits &= hits - 1) {
      const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(hits));
      if (const int word = self.word_at(text, i); word >= 0) {
        out.emplace_back(i, static_cast<std::uint8_t>(word));
      }
    }
  }
  return at;
}

#endif

}  // namespace

void MarkerWords::find(std::string_view text,
                       std::vector<std::pair<std::size_t, std::uint8_t>>& out) const {
  std::size_t from = 0;
#if defined(__x86_64__)
  const bool pairs =
      words_.size() <= kMaxPairs &&
      std::ranges::all_of(words_, [](const std::string& w) { return w.size() >= 2; });
  if (pairs) {
    from = ignore_case_ ? find_vector<true>(text, words_, *this, out)
                        : find_vector<false>(text, words_, *this, out);
  }
#endif
  for (std::size_t i = from; i < text.size(); ++i) {
    if (!is_word_byte(text[i])) continue;
    if (const int word = word_at(text, i); word >= 0) {
      out.emplace_back(i, static_cast<std::uint8_t>(word));
    }
  }
}

}  // namespace notesweep
