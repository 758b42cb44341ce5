/*
 * Hashes a marker's URI, type and text, numbers equal hashes, and writes or reads the pair as
 * text. hash_part() is chained, each call starting from the last result, so a caller can keep the
 * state after the URI and add only the type and text.
 */
#include "report/fingerprint.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

namespace notesweep {

void append_uri(std::string& out, std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto unreserved = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
  };
  // Most paths need no escape: the run before the first byte that does goes in whole.
  const auto plain = std::ranges::find_if_not(path, unreserved);
  out.append(path.begin(), plain);
  path.remove_prefix(static_cast<std::size_t>(plain - path.begin()));
  // Unsigned, so that a byte above 0x7F shifts to a valid index: 0xC3 becomes %C3.
  for (unsigned char c : path) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

std::uint64_t marker_hash(std::string_view uri, std::string_view type, std::string_view text) {
  return hash_part(hash_part(hash_part(kHashBasis, uri), type), text);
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
  // The shortest form is 16 digits, a colon and one digit. Both numbers must also fill their
  // fields to the end, and occurrence 0 is refused since numbering starts at 1.
  if (text.size() < 18 || text[16] != ':') return std::nullopt;
  const char* const hex_end = text.data() + 16;
  auto [hash_end, hash_error] = std::from_chars(text.data(), hex_end, out.hash, 16);
  if (hash_error != std::errc() || hash_end != hex_end) return std::nullopt;
  const char* const end = text.data() + text.size();
  auto [count_end, count_error] = std::from_chars(hex_end + 1, end, out.occurrence);
  if (count_error != std::errc() || count_end != end || out.occurrence == 0) return std::nullopt;
  return out;
}

// Sizes are powers of two, so that size - 1 works as a mask: 9 expected hashes need 18 slots and
// get 32.
void OccurrenceCounter::resize(std::size_t expected) {
  std::size_t size = 16;
  while (size < 2 * expected) size *= 2;
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size, Slot{0, 0}));
  for (const Slot& slot : old) {
    if (slot.count == 0) continue;
    std::size_t i = first_slot(slot.hash, size - 1);
    while (slots_[i].count != 0) i = (i + 1) & (size - 1);
    slots_[i] = slot;
  }
}

std::uint64_t hash_part(std::uint64_t hash, std::string_view part) {
  for (unsigned char c : part) {
    hash ^= c;
    hash *= 0x100000001b3;
  }
  // Without it "ab" then "c" would hash like "a" then "bc".
  hash ^= 0xFF;  // a byte no UTF-8 text holds ends each part
  return hash * 0x100000001b3;
}

Fingerprint OccurrenceCounter::next(std::uint64_t hash) {
  // Growing before the search keeps at least half the slots empty, so the probe for a new hash is
  // sure to end.
  if (2 * (used_ + 1) > slots_.size()) resize(used_ + 1);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = first_slot(hash, mask);
  while (slots_[i].count != 0 && slots_[i].hash != hash) i = (i + 1) & mask;
  if (slots_[i].count == 0) {
    slots_[i].hash = hash;
    ++used_;
  }
  return {hash, ++slots_[i].count};
}

}  // namespace notesweep
