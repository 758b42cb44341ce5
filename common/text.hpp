#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace common {

// The lines of a text: split at every line feed, a carriage return directly before a
// line feed belongs to the line ending, a final line feed starts no further line and an
// empty text has no lines. Lines are views into the text.
class Lines {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = const std::string_view&;

    iterator() = default;
    reference operator*() const { return line_; }
    pointer operator->() const { return &line_; }
    iterator& operator++() {
      advance();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      advance();
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.next_ == b.next_; }

   private:
    friend class Lines;
    iterator(std::string_view text, std::size_t start) : text_(text), next_(start) { advance(); }
    void advance();

    std::string_view text_;
    std::string_view line_;
    // Offset just past the current line's ending; npos once past the last line.
    std::size_t next_ = std::string_view::npos;
  };

  explicit Lines(std::string_view text) : text_(text) {}
  iterator begin() const { return iterator(text_, 0); }
  iterator end() const { return iterator(); }

 private:
  std::string_view text_;
};

// Removes characters with the Unicode White_Space property at both ends.
std::string_view trim(std::string_view text);

// The first occurrence of `fragment` in `text` at or after `from`, or npos; an empty
// fragment occurs everywhere. As std::string_view::find, but quick over long texts.
std::size_t find(std::string_view text, std::string_view fragment, std::size_t from = 0);

bool contains(std::string_view text, std::string_view fragment);
bool starts_with(std::string_view text, std::string_view prefix);

// Appends text with every occurrence of `from` replaced by `to`, scanning left to right;
// occurrences do not overlap and inserted text is never scanned again. An empty `from`
// matches nowhere.
void append_replaced(std::string& out, std::string_view text, std::string_view from,
                     std::string_view to);
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// Full Unicode default case mapping (one character may become several).
std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);

// Strict UTF-8: overlong forms, surrogates, values above U+10FFFF and truncated
// sequences are invalid.
bool is_valid_utf8(std::string_view bytes);

// Each maximal invalid subsequence becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace common
