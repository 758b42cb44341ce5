#pragma once

// The repair rows and the pure rewrite of a text held in memory, apart from the file
// layer so that they build wherever the text helpers do.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "common/edit_script.hpp"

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

// A passage replaced wherever it occurs; it may span lines and is matched byte for byte.
struct Replacement {
  std::string_view old_text;
  std::string_view new_text;
};

// A repair that goes line by line: it applies the gate and the rules to each line, ends
// every line in a line feed and drops CRs before one.
struct LinePass {
  std::optional<GateRule> gate = std::nullopt;
  std::span<const LineRule> rules = {};  // the first rule whose test holds acts on a line
};

// A repair of the whole text: it applies its replacements in turn and leaves line endings
// as they are; one with no replacements still reads the file and writes it back.
struct WholeText {
  std::span<const Replacement> replacements = {};
};

// One repair of one file, a row of its tool's table.
struct Repair {
  std::string_view path;
  std::string_view start_message;
  std::string_view done_message;
  std::variant<LinePass, WholeText> change;
};

// Lambdas, one for each kind of a row, as one visitor of its `change`.
template <class... Each>
struct ForEachKind : Each... {
  using Each::operator()...;
};

// Appends the rewritten text to `out`. Every output line ends in a line feed.
void rewrite_text(std::string_view input, const LinePass& pass, std::string& out);

// Rewrites the part of `text` from `start` on, writing the output over `text` itself; the
// bytes before `start` are room for it to grow into. Afterwards `text` holds the output.
void rewrite_in_place(std::string& text, std::size_t start, const LinePass& pass);

// The lines the line pass would change, in the same single pass, without building its output.
void rewrite_edits(std::string_view input, const LinePass& pass, EditScript& edits);

// The text with each replacement applied in turn, every occurrence, left to right, without
// scanning inserted text again.
std::string apply_replacements(std::string_view text, std::span<const Replacement> replacements);

// The lines that apply_replacements changes, from where its replacements occur.
void replacement_edits(std::string_view text, std::span<const Replacement> replacements,
                       EditScript& edits);

// The row of a table with this path; nullptr where none has it.
const Repair* find_repair(std::span<const Repair> table, std::string_view path);

}  // namespace common
