#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/edit_script.hpp"

namespace common {

// The script that turns `old_text` into `new_text`, found by a general line diff.
EditScript compare_texts(std::string_view old_text, std::string_view new_text);

// Appends the unified diff, three lines of context, of one file. `path` is the label after
// "a/" and "b/"; a file that does not exist yet is labelled /dev/null on the old side.
// With `flush`, `out` is handed to it whenever it has grown past `flush_size`.
void append_unified_diff(std::string& out, std::string_view path, bool old_exists,
                         std::string_view old_text, const EditScript& script,
                         std::size_t flush_size = 0, void (*flush)(std::string&) = nullptr);

}  // namespace common
