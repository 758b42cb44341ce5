#pragma once

// Sources of every file type for the polyglot tree, and what a walk with every type finds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "corpus.hpp"

namespace bench {

// Rust-like source of at least `bytes` bytes written in the comment syntax of file type
// `type`: its line comment for "//", its block comment for "/*".
std::string polyglot_source(Rng& rng, std::size_t bytes, unsigned density_percent,
                            std::uint8_t type);
// The type a Rust source of the tree becomes.
std::uint8_t polyglot_type(Rng& rng);
// `rust_rel`, a path ending in ".rs", with an extension of `type` in its place.
std::string polyglot_name(Rng& rng, std::string_view rust_rel, std::uint8_t type);
// The type a walk with every type reads a file of this name as, or the kByContent or
// kByInterpreter that its first lines resolve.
std::optional<std::uint8_t> type_claiming(std::string_view name);
// Adds the marker records of `text`, a file named `name` read as `type`, resolved by its
// first lines.
void count_type_markers(std::string_view text, std::string_view name, std::uint8_t type,
                        std::uint64_t& records);

}  // namespace bench
