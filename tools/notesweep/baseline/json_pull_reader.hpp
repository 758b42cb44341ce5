#pragma once

// A pull reader of JSON: each value is read where the caller expects it, so that the
// document is never held as a tree, from a window of the text that slides on as it is read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "baseline/baseline.hpp"

namespace notesweep {

// A string it gives is a view into the window, valid until the next read; what is kept is
// copied.
class JsonPullReader {
 public:
  enum class Failure : std::uint8_t { None, Syntax, Shape, OtherTool, Read };

  JsonPullReader(BaselineSource& source, BaselineTexts& texts, std::size_t window);

  Failure failure() const { return failure_; }
  std::size_t failed_at() const { return failed_at_; }
  const std::string& read_error() const { return read_error_; }

  // The next byte that is not white space, or NUL at the end.
  char peek() {
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') [[likely]] {
      return *p_;
    }
    return peek_past_blanks();
  }

  bool syntax_error() { return stop(Failure::Syntax); }
  // Well-formed, but not what a report of this tool holds there; a text that ends where a
  // value should start is no JSON.
  bool reject(Failure why = Failure::Shape) {
    return stop(peek() == '\0' && p_ == end_ ? Failure::Syntax : why);
  }

  // Calls member(key) for each member of an object; it looks at the key, then reads the
  // value.
  template <class Member>
  bool object(Member&& member);

  // Calls element() for each element of an array; it reads the element.
  template <class Element>
  bool array(Element&& element);

  // A string value: a view into the window, or into `scratch` where it had escapes.
  bool string(std::string_view& out, std::string& scratch);
  // A string value that is kept: copied to the baseline's texts.
  bool text(std::string_view& out);
  // A whole number from 0 up, as a line number is written.
  bool count(std::uint64_t& out);
  // Any value, read and checked but not kept: a string costs its length alone, and a
  // value nested to the depth limit no stack.
  bool skip();
  // Only white space is left.
  bool finish() { return peek() == '\0' && p_ == end_ ? true : syntax_error(); }

 private:
  // Deeper than any report of this tool nests, shallow enough for the stack.
  static constexpr int kMaxDepth = 256;

  char peek_past_blanks();
  bool stop(Failure why);
  // Reads on, keeping the bytes from `keep` (at or before p_) in the window; false at the
  // end of the text.
  bool more(const char*& keep);
  bool more() {
    const char* keep = p_;
    return more(keep);
  }
  // At least `n` bytes at p_.
  bool available(std::size_t n);
  // The byte at p_, or -1 at the end.
  int current() { return p_ != end_ || more() ? static_cast<unsigned char>(*p_) : -1; }
  bool literal(std::string_view word);
  // Digits at p_, added to `value` where it is given; false where there is none.
  bool digits(std::uint64_t* value, bool& whole);
  // A number; `whole` stays true where it is digits alone that fit `value`.
  bool number(std::uint64_t* value, bool& whole);
  bool hex4(std::uint32_t& out);
  // The rest of a string, up to and past its closing quote: each run of plain bytes to
  // `run` (from, to), each escape read by `escape` from the byte after its backslash.
  template <class Run, class Escape>
  bool string_rest(Run&& run, Escape&& escape);
  // The rest of a string from its first escape at p_, appended to `out`.
  bool unescape(std::string& out);
  bool unescape_one(std::string& out);
  bool skip_string();
  bool skip_key();
  bool skip_scalar();
  // An object's key, kept apart from the window that reading on to the colon may slide.
  bool key(std::string_view& out, std::string& scratch, char (&held)[32]);

  BaselineSource& source_;
  BaselineTexts& texts_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  const char* p_;
  const char* end_;
  // Bytes of the text before the window.
  std::size_t consumed_ = 0;
  bool eof_ = false;
  std::string read_error_;
  int depth_ = 0;
  Failure failure_ = Failure::None;
  std::size_t failed_at_ = 0;
};

template <class Member>
bool JsonPullReader::object(Member&& member) {
  if (peek() != '{') return reject();
  if (++depth_ > kMaxDepth) return syntax_error();
  ++p_;
  std::string scratch;
  char held[32];
  if (peek() == '}') {
    ++p_;
    --depth_;
    return true;
  }
  for (;;) {
    std::string_view name;
    if (!key(name, scratch, held)) return false;
    if (!member(name)) return false;
    const char next = peek();
    if (next != '}' && next != ',') return syntax_error();
    ++p_;
    if (next == '}') break;
  }
  --depth_;
  return true;
}

template <class Element>
bool JsonPullReader::array(Element&& element) {
  if (peek() != '[') return reject();
  if (++depth_ > kMaxDepth) return syntax_error();
  ++p_;
  if (peek() == ']') {
    ++p_;
    --depth_;
    return true;
  }
  for (;;) {
    if (!element()) return false;
    const char next = peek();
    if (next != ']' && next != ',') return syntax_error();
    ++p_;
    if (next == ']') break;
  }
  --depth_;
  return true;
}

}  // namespace notesweep
