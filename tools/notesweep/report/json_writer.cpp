#include "report/json_writer.hpp"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "common/text.hpp"
#include "report/report_text.hpp"

namespace notesweep {

namespace {

constexpr std::size_t kIndent = 2;

void indent(std::string& out, std::size_t depth) { out.append(depth * kIndent, ' '); }

// The first byte at or after `from` that JSON escapes (a control byte, a quote or a
// backslash), or the text's size; eight bytes at a time, as most of a report has none.
std::size_t next_escaped(std::string_view text, std::size_t from) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  // Exactly where some byte of `word` is zero.
  const auto has_zero = [](std::uint64_t word) {
    return ((word - kOnes) & ~word & (kOnes * 0x80)) != 0;
  };
  std::size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (has_zero(word & (kOnes * 0xe0)) || has_zero(word ^ (kOnes * '"')) ||
        has_zero(word ^ (kOnes * '\\'))) {
      break;
    }
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"' || c == '\\') return i;
  }
  return i;
}

// Whether `text` is printable ASCII without a quote or a backslash, as most keys and texts
// of a report are: one look at each byte, eight at a time.
bool plain_ascii(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  std::uint64_t any = 0;  // a high bit where some byte needs more than a copy
  const auto mark = [](std::uint64_t word) {
    // The high bit of each byte that is zero.
    const auto zero = [](std::uint64_t w) { return (w - kOnes) & ~w & (kOnes * 0x80); };
    return word | zero(word & (kOnes * 0xe0)) | zero(word ^ (kOnes * '"')) |
           zero(word ^ (kOnes * '\\'));
  };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    any |= mark(word);
  }
  if (i < text.size()) {
    // The tail padded with spaces, which need nothing.
    std::uint64_t word = kOnes * ' ';
    std::memcpy(&word, text.data() + i, text.size() - i);
    any |= mark(word);
  }
  return (any & (kOnes * 0x80)) == 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (plain_ascii(text)) {
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return;
  }
  if (!common::is_valid_utf8(text)) {
    // Rare (the walk replaces invalid bytes in names): each maximal invalid subsequence one
    // U+FFFD, as the tests' whole-document serializer replaces them.
    append_json_string(out, common::lossy_utf8(text));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t plain = 0;
  for (std::size_t i = next_escaped(text, 0); i < text.size(); i = next_escaped(text, i + 1)) {
    const auto c = static_cast<unsigned char>(text[i]);
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.substr(plain));
  out.push_back('"');
}

void JsonWriter::element() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  out_.append((filled_ & top()) != 0 ? ",\n" : "\n");
  filled_ |= top();
  indent(out_, depth_);
}

void JsonWriter::open(char bracket) {
  element();
  out_.push_back(bracket);
  // Deeper than any document of the reports.
  assert(depth_ < 64);
  ++depth_;
  filled_ &= ~top();
}

void JsonWriter::close(char bracket) {
  const bool filled = (filled_ & top()) != 0;
  --depth_;
  if (filled) {
    out_.push_back('\n');
    indent(out_, depth_);
  }
  out_.push_back(bracket);
}

void JsonWriter::key(std::string_view name) {
  element();
  append_json_string(out_, name);
  out_.append(": ");
  after_key_ = true;
}

void JsonWriter::value(std::string_view text) {
  element();
  append_json_string(out_, text);
}

void JsonWriter::known_value(std::string_view text) {
  assert(plain_ascii(text) ||
         (common::is_valid_utf8(text) && next_escaped(text, 0) == text.size()));
  element();
  out_.push_back('"');
  out_.append(text);
  out_.push_back('"');
}

void JsonWriter::value(std::uint64_t number) {
  element();
  append_number(out_, number);
}

void JsonWriter::value(std::int64_t number) {
  element();
  append_number(out_, number);
}

void JsonWriter::value(bool flag) {
  element();
  out_.append(flag ? "true" : "false");
}

}  // namespace notesweep
