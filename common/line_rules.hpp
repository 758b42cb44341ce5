#pragma once

// The repair descriptions and the rewrite of a text held in memory, apart from the file
// layer so that they build wherever the text helpers do.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace common {

// The attribute line put in front of every line that holds one of the triggers, unless
// the trimmed line already starts with the attribute itself.
struct GateRule {
  std::span<const std::string_view> triggers;
  std::string_view attribute;  // without a line feed
};

struct LineTest {
  enum class Kind : std::uint8_t { Contains, TrimmedEquals };
  Kind kind;
  std::string_view text;

  static constexpr LineTest contains(std::string_view text) { return {Kind::Contains, text}; }
  static constexpr LineTest trimmed_equals(std::string_view text) {
    return {Kind::TrimmedEquals, text};
  }
};

struct LineAction {
  enum class Kind : std::uint8_t { Keep, Replace, Substitute, Remove };
  Kind kind;
  std::string_view from;  // Replace: the text looked for
  std::string_view to;    // Replace: its replacement; Substitute: the lines written instead

  static constexpr LineAction keep() { return {Kind::Keep, {}, {}}; }
  static constexpr LineAction replace(std::string_view from, std::string_view to) {
    return {Kind::Replace, from, to};
  }
  // `lines` may hold line feeds between lines but none at its end.
  static constexpr LineAction substitute(std::string_view lines) {
    return {Kind::Substitute, {}, lines};
  }
  static constexpr LineAction remove() { return {Kind::Remove, {}, {}}; }
};

struct LineRule {
  LineTest test;
  LineAction action;
};

// One repair of one file: fixed at build time, read as a row of its tool's table.
struct LineRepair {
  std::string_view path;
  std::string_view start_message;
  std::string_view done_message;
  std::optional<GateRule> gate;
  std::span<const LineRule> rules;  // the first rule whose test holds acts on a line
};

// Appends the rewritten text to `out`. Every output line ends in a line feed.
void rewrite_text(std::string_view input, const LineRepair& repair, std::string& out);

// Rewrites the part of `text` from `start` on, writing the output over `text` itself; the
// bytes before `start` are room for it to grow into. Afterwards `text` holds the output.
void rewrite_in_place(std::string& text, std::size_t start, const LineRepair& repair);

}  // namespace common
