#pragma once

// The options of a typed run as a search tool's user types them: --type, --type-not,
// --type-add, --glob, --ignore-case and --max-depth.

#include <optional>
#include <string>

#include "common/cli.hpp"
#include "walk/operands.hpp"

namespace notesweep {

// Sets the typed run's options of `args` in `scan`: a run that gives any of them but --type
// reads every type but those --type-not names. Returns a usage error's message instead
// where a value is wrong.
std::optional<std::string> parse_type_options(const common::cli::Arguments& args,
                                              ScanOptions& scan);

}  // namespace notesweep
