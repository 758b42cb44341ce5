#include "fingerprint.hpp"

#include <charconv>

#include "report_formats.hpp"

namespace notesweep {

void append_uri(std::string& out, std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : path) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

std::uint64_t marker_hash(std::string_view uri, std::string_view type, std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (std::string_view part : {uri, type, text}) {
    for (unsigned char c : part) {
      hash ^= c;
      hash *= 0x100000001b3;
    }
    hash ^= 0xFF;  // a byte no UTF-8 text holds ends each part
    hash *= 0x100000001b3;
  }
  return hash;
}

void append_fingerprint(std::string& out, const Fingerprint& fingerprint) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 60; shift >= 0; shift -= 4) {
    out.push_back(kHex[(fingerprint.hash >> shift) & 0xF]);
  }
  out.push_back(':');
  char digits[12];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, fingerprint.occurrence).ptr);
}

std::optional<Fingerprint> parse_fingerprint(std::string_view text) {
  Fingerprint out;
  if (text.size() < 18 || text[16] != ':') return std::nullopt;
  const char* const hex_end = text.data() + 16;
  auto [hash_end, hash_error] = std::from_chars(text.data(), hex_end, out.hash, 16);
  if (hash_error != std::errc() || hash_end != hex_end) return std::nullopt;
  const char* const end = text.data() + text.size();
  auto [count_end, count_error] = std::from_chars(hex_end + 1, end, out.occurrence);
  if (count_error != std::errc() || count_end != end || out.occurrence == 0) return std::nullopt;
  return out;
}

std::vector<Fingerprint> item_fingerprints(const ReportModel& model, const RenderContext& context,
                                           bool shown_paths) {
  std::vector<Fingerprint> out;
  out.reserve(model.items.size());
  OccurrenceCounter occurrences;
  std::string uri;
  for (const JudgedTodo& item : model.items) {
    const TodoInfo& todo = *item.todo;
    uri.clear();
    if (shown_paths && !todo.raw_path.empty()) {
      TodoInfo shown = todo;
      shown.raw_path.clear();
      append_uri(uri, report_path(shown, context));
    } else {
      append_uri(uri, report_path(todo, context));
    }
    out.push_back(occurrences.next(marker_hash(uri, todo.todo_type, todo.content)));
  }
  return out;
}

}  // namespace notesweep
