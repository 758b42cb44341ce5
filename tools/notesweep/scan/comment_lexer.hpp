#pragma once

// The markers of a typed run: marker words at the start of a comment's text, or of a line
// inside a block comment after its decoration, as the file's syntax reads comments; never in
// a string, a heredoc or code. Free of the file layer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/records.hpp"
#include "scan/syntax.hpp"

namespace notesweep {

// Where the marker words stand in a text, as MarkerWords::find gives them: offsets, each with
// the word's index.
using WordHits = std::vector<std::pair<std::size_t, std::uint8_t>>;

// The words a typed run looks for: the five, then the --marker words.
class MarkerWords {
 public:
  MarkerWords(std::span<const std::string> extra_words, bool ignore_case);

  bool ignore_case() const { return ignore_case_; }
  std::span<const std::string> words() const { return words_; }
  // The type a word records: itself, in capitals where case is ignored.
  const std::string& type_of(std::size_t word) const { return types_[word]; }

  // Appends where a marker word stands alone (no letter, digit or _ on either side), in text
  // order, as offsets into `text`, with the word's index beside each.
  void find(std::string_view text, WordHits& out) const;
  // The index of the word that stands alone at `at`, or -1.
  int word_at(std::string_view text, std::size_t at) const;

 private:
  std::vector<std::string> words_;
  std::vector<std::string> types_;
  bool ignore_case_;
};

// Appends the markers of `text`, read as `syntax`, as records of the file `out` began last and
// the type row `file_type`, in text order. The lexer runs only where a word stands, from the
// text's start to the end of the last such line.
void scan_comments(std::string_view text, const Syntax& syntax, std::uint8_t file_type,
                   const MarkerWords& words, Records& out);
// The same as records of a file named `path_text`, begun in `out` first.
void scan_comments(std::string_view text, std::string_view path_text, const Syntax& syntax,
                   std::uint8_t file_type, const MarkerWords& words, Records& out);
// The same where the words were found already: `hits`, not empty, of `words` in `text`.
void lex_comments(std::string_view text, const Syntax& syntax, std::uint8_t file_type,
                  const MarkerWords& words, const WordHits& hits, Records& out);

}  // namespace notesweep
