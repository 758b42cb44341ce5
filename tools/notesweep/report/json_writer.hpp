#pragma once

// JSON written as it is made, into one buffer, laid out as nlohmann-json's dump with an
// indent of two spaces lays out the same document.

#include <cstdint>
#include <string>
#include <string_view>

namespace notesweep {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}
  // Goes on inside `depth` open containers, written by another writer, whose innermost
  // already holds an element where `filled`: an element of a document made in parts.
  JsonWriter(std::string& out, std::size_t depth, bool filled)
      : out_(out), filled_(depth == 0 ? 0 : ~std::uint64_t{0} >> (64 - depth)), depth_(depth) {
    if (depth > 0 && !filled) filled_ &= ~top();
  }

  // Elements were added to the innermost open container by another writer.
  void filled() { filled_ |= top(); }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The same, as the value of a key.
  void begin_object(std::string_view name) {
    key(name);
    begin_object();
  }
  void begin_array(std::string_view name) {
    key(name);
    begin_array();
  }
  // The key of the next value, which must follow.
  void key(std::string_view name);
  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(std::uint64_t number);
  void value(std::int64_t number);
  void value(std::int32_t number) { value(static_cast<std::int64_t>(number)); }
  void value(bool flag);
  // A text of the tool's own tables, valid UTF-8 with nothing to escape: copied as it is.
  void known_value(std::string_view text);
  void known_field(std::string_view name, std::string_view text) {
    key(name);
    known_value(text);
  }
  // A string value whose bytes need no escape (percent-encoded, hex digits), which the caller
  // appends to the buffer returned, between the quotes written here.
  template <typename Append>
  void plain_value(Append&& append) {
    element();
    out_.push_back('"');
    append(out_);
    out_.push_back('"');
  }

  // A key and its value.
  template <typename Value>
  void field(std::string_view name, const Value& v) {
    key(name);
    value(v);
  }

  // {"name": {"inner": v}}, a key whose object has one field.
  template <typename Value>
  void object_field(std::string_view name, std::string_view inner, const Value& v) {
    begin_object(name);
    field(inner, v);
    end_object();
  }

 private:
  void open(char bracket);
  void close(char bracket);
  // Separates a new element of the open container from the one before it.
  void element();

  // The innermost open container's bit of filled_.
  std::uint64_t top() const { return std::uint64_t{1} << (depth_ - 1); }

  std::string& out_;
  // Bit i: whether the open container at depth i + 1 has an element yet. A report is a few
  // containers deep; a bit set in place of a vector keeps an item's writer off the heap.
  std::uint64_t filled_ = 0;
  std::size_t depth_ = 0;
  bool after_key_ = false;
};

// `text` as a JSON string: invalid UTF-8 replaced by U+FFFD, as nlohmann-json's serializer
// replaces it (the tests' oracle), and only what JSON requires escaped.
void append_json_string(std::string& out, std::string_view text);

}  // namespace notesweep
