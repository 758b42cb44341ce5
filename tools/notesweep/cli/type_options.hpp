#pragma once

// The options of a typed run as a search tool's user types them: --type, --type-not,
// --type-add, --glob, --ignore-case and --max-depth.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/cli.hpp"
#include "walk/operands.hpp"

namespace notesweep {

// A whole non-negative decimal number, as --jobs and --max-depth take.
std::optional<std::size_t> parse_count(std::string_view text);

// Sets the typed run's options of `args` in `scan`: a run that gives any of them but --type
// reads every type but those --type-not names. Returns a usage error's message instead
// where a value is wrong.
std::optional<std::string> parse_type_options(const common::cli::Arguments& args,
                                              ScanOptions& scan);

}  // namespace notesweep
