#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace notesweep::history {

// The name of one of git's objects: its 20 raw bytes.
struct ObjectId {
  std::array<unsigned char, 20> bytes{};

  // 40 lower-case hex digits.
  std::string hex() const;
  // The id of 40 hex digits (either case); nothing for any other text.
  static std::optional<ObjectId> from_hex(std::string_view text);
  // All zeros: what git writes for a line no commit holds yet.
  bool is_zero() const { return bytes == std::array<unsigned char, 20>{}; }

  friend auto operator<=>(const ObjectId&, const ObjectId&) = default;
};

// The bytes are a hash already: their first word spreads well.
struct ObjectIdHash {
  std::size_t operator()(const ObjectId& id) const {
    std::size_t value;
    std::memcpy(&value, id.bytes.data(), sizeof value);
    return value;
  }
};

}  // namespace notesweep::history
