/*
 * Gives each marker of a report an identity made from its path, type and text but not its line,
 * and converts that identity to and from text. Items are hashed in record order, so that
 * neighbours of one file share the work on its URI, and the parts may run on threads. Numbering
 * equal hashes comes afterwards in one pass over the items in report order, because an occurrence
 * depends on the items before it. The counting uses an open-addressed table that is kept at most
 * half full.
 */
#include "fingerprint.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "report_formats.hpp"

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
  // Bytes are taken as unsigned, so both nibbles index kHex within 0 to 15: the two bytes C3 A9
  // become "%C3%A9".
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

namespace {

constexpr std::uint64_t kHashBasis = 0xcbf29ce484222325;
// Items hashed by one part of a run on threads.
constexpr std::size_t kPartItems = 1024;

// FNV-1a over one part, from the hash of the parts before it.
std::uint64_t hash_part(std::uint64_t hash, std::string_view part) {
  for (unsigned char c : part) {
    hash ^= c;
    hash *= 0x100000001b3;
  }
  // Without an end mark the parts "ab", "c" and "a", "bc" would feed the same bytes and hash
  // alike.
  hash ^= 0xFF;  // a byte no UTF-8 text holds ends each part
  return hash * 0x100000001b3;
}

// The items in the order of their records, where those are one array as build_model has
// them; else in item order.
std::vector<std::size_t> record_order(const ReportModel& model) {
  const std::size_t n = model.items.size();
  std::vector<std::size_t> order(n, n);
  if (n == 0) return order;
  // The record at the lowest address stands for place 0, and the distance of the others from it is
  // their place.
  const TodoInfo* first = std::ranges::min(model.items, {}, &JudgedTodo::todo).todo;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = static_cast<std::size_t>(model.items[i].todo - first);
    // Here `n` marks a free place. A distance past the end or a place already taken shows that the
    // records are not one dense array. Records at distances 2, 0, 1 give the order 1, 2, 0.
    if (at >= n || order[at] != n) {
      for (std::size_t k = 0; k < n; ++k) order[k] = k;
      return order;
    }
    order[at] = i;
  }
  return order;
}

}  // namespace

// item_fingerprints runs the same chain but keeps the hash after the URI, so both give equal
// values for equal parts.
std::uint64_t marker_hash(std::string_view uri, std::string_view type, std::string_view text) {
  return hash_part(hash_part(hash_part(kHashBasis, uri), type), text);
}

void append_fingerprint(std::string& out, const Fingerprint& fingerprint) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Starts at the top nibble and keeps leading zeros: parse_fingerprint relies on exactly sixteen
  // digits.
  for (int shift = 60; shift >= 0; shift -= 4) {
    out.push_back(kHex[(fingerprint.hash >> shift) & 0xF]);
  }
  out.push_back(':');
  char digits[12];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, fingerprint.occurrence).ptr);
}

std::optional<Fingerprint> parse_fingerprint(std::string_view text) {
  Fingerprint out;
  // Sixteen digits, a colon and one digit make 18 bytes, the shortest valid text; the size test
  // also has to come before text[16] is read.
  if (text.size() < 18 || text[16] != ':') return std::nullopt;
  const char* const hex_end = text.data() + 16;
  auto [hash_end, hash_error] = std::from_chars(text.data(), hex_end, out.hash, 16);
  if (hash_error != std::errc() || hash_end != hex_end) return std::nullopt;
  const char* const end = text.data() + text.size();
  auto [count_end, count_error] = std::from_chars(hex_end + 1, end, out.occurrence);
  // The number must reach the end of the text, and 0 is refused because next() counts from 1.
  if (count_error != std::errc() || count_end != end || out.occurrence == 0) return std::nullopt;
  return out;
}

void OccurrenceCounter::resize(std::size_t expected) {
  // A power of two lets a mask replace the remainder, and twice the expected count keeps empty
  // slots for probes to stop at: 9 expected hashes get 32 slots.
  std::size_t size = 16;
  while (size < 2 * expected) size *= 2;
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size, Slot{0, 0}));
  for (const Slot& slot : old) {
    if (slot.count == 0) continue;
    // A hash's first slot depends on the table size, so entries are probed for anew rather than
    // copied across by index.
    std::size_t i = first_slot(slot.hash, size - 1);
    while (slots_[i].count != 0) i = (i + 1) & (size - 1);
    slots_[i] = slot;
  }
}

Fingerprint OccurrenceCounter::next(std::uint64_t hash) {
  // Growth comes before the probe, since it moves the slots. With 8 of 16 slots used, 2 * 9
  // exceeds 16 and the table grows to 32, even if this hash turns out to be a repeat.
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

std::vector<Fingerprint> item_fingerprints(const ReportModel& model, const RenderContext& context,
                                           bool shown_paths, const RunParts* run_parts) {
  // In record order a file's markers follow each other: its URI is made and hashed once.
  const std::vector<std::size_t> order = record_order(model);
  std::vector<std::uint64_t> hashes(order.size());
  const auto hash_part_of = [&](std::size_t begin, std::size_t end) {
    // Each part starts without a previous record and makes its first URI itself, so parts share no
    // state but `hashes`, where each writes different elements.
    const TodoInfo* previous = nullptr;
    std::string uri;
    std::uint64_t after_uri = 0;
    for (std::size_t k = begin; k < end; ++k) {
      const std::size_t i = order[k];
      const TodoInfo& todo = *model.items[i].todo;
      if (previous == nullptr || todo.file_path != previous->file_path ||
          todo.raw_path != previous->raw_path) {
        uri.clear();
        if (shown_paths && !todo.raw_path.empty()) {
          TodoInfo shown = todo;
          shown.raw_path.clear();
          append_uri(uri, report_path(shown, context));
        } else {
          append_uri(uri, report_path(todo, context));
        }
        after_uri = hash_part(kHashBasis, uri);
      }
      previous = &todo;
      hashes[i] = hash_part(hash_part(after_uri, todo.todo_type), todo.content);
    }
  };
  for_ranges(order.size(), kPartItems, run_parts, hash_part_of);
  // Numbered in report order, as the SARIF log lists them.
  std::vector<Fingerprint> out;
  out.reserve(hashes.size());
  // Sized as if all hashes differed, so the table does not grow during the loop.
  OccurrenceCounter occurrences(hashes.size());
  for (std::uint64_t hash : hashes) out.push_back(occurrences.next(hash));
  return out;
}

}  // namespace notesweep
