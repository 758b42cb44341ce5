#pragma once

// Splitting a text into lines.

#include <cstddef>
#include <iterator>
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

}  // namespace common
