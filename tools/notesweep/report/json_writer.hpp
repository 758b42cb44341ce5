#pragma once

// JSON written as it is made, into one buffer, laid out as nlohmann-json's dump with an
// indent of two spaces lays out the same document.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace notesweep {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}
  // Goes on inside `depth` open containers, written by another writer, whose innermost
  // already holds an element where `filled`: an element of a document made in parts.
  JsonWriter(std::string& out, std::size_t depth, bool filled) : out_(out), filled_(depth, true) {
    if (depth > 0) filled_.back() = filled;
  }

  // Elements were added to the innermost open container by another writer.
  void filled() { filled_.back() = true; }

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

  std::string& out_;
  // For each open container, whether it has an element yet.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

// `text` as a JSON string: invalid UTF-8 replaced by U+FFFD, as nlohmann-json's serializer
// replaces it (the tests' oracle), and only what JSON requires escaped.
void append_json_string(std::string& out, std::string_view text);

}  // namespace notesweep
