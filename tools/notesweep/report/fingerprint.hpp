#pragma once

// markerHash/v1: what tells a marker from another across runs, whatever lines move around it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace notesweep {

// The hash of a marker's URI, type and text, and its place among the equal markers of its
// file (1, 2, ...).
struct Fingerprint {
  std::uint64_t hash = 0;
  std::uint32_t occurrence = 0;

  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

inline constexpr std::string_view kFingerprintKey = "markerHash/v1";

// A URI reference: every byte but the unreserved ones and "/" percent-encoded, so that "%",
// "#", "?", a colon in the first segment, non-ASCII names and invalid UTF-8 survive.
void append_uri(std::string& out, std::string_view path);

// FNV-1a, 64 bits, of the URI, type and text: fixed by definition, the same on every machine.
std::uint64_t marker_hash(std::string_view uri, std::string_view type, std::string_view text);

inline constexpr std::uint64_t kHashBasis = 0xcbf29ce484222325;
// FNV-1a over one part, from the hash of the parts before it; a byte no UTF-8 text holds
// ends each part.
std::uint64_t hash_part(std::uint64_t hash, std::string_view part);

// "<16 hex digits>:<occurrence>", as SARIF's partialFingerprints carry it.
void append_fingerprint(std::string& out, const Fingerprint& fingerprint);
std::optional<Fingerprint> parse_fingerprint(std::string_view text);

// Numbers equal markers in the order they are met: report order, which for the markers of
// one file is line order. An open-addressed table: one is filled per marker of a report.
class OccurrenceCounter {
 public:
  // Room for `expected` hashes before the table grows.
  explicit OccurrenceCounter(std::size_t expected = 0) { resize(expected); }
  Fingerprint next(std::uint64_t hash);

 private:
  struct Slot {
    std::uint64_t hash;
    std::uint32_t count;  // 0: empty
  };
  void resize(std::size_t expected);
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// The slot where an open-addressed table of `mask + 1` slots starts looking for `hash`.
inline std::size_t first_slot(std::uint64_t hash, std::size_t mask) {
  return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15) >> 32) & mask;
}

}  // namespace notesweep
