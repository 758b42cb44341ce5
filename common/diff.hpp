#pragma once

#include <string>
#include <string_view>

#include "common/edit_script.hpp"
#include "common/sink.hpp"

namespace common {

// The script that turns `old_text` into `new_text` with the fewest removed and added lines.
// Where finding it would cost more memory than the two texts take, or far more time than
// reading them, the lines between their common beginning and end are replaced as one edit.
EditScript compare_texts(std::string_view old_text, std::string_view new_text);

// Narrows each edit of `script` to the lines it really changes: a line an edit leaves as it
// was becomes context again. The text the script gives stays the same.
void narrow_edits(std::string_view old_text, EditScript& script);

// Appends the unified diff, three lines of context, of one file. `path` is the label after
// "a/" and "b/"; a file that does not exist yet is labelled /dev/null on the old side.
// With `flush`, `out` is sent to it and emptied whenever it has grown past about a
// mebibyte, so that a large diff never has to be held whole.
void append_unified_diff(std::string& out, std::string_view path, bool old_exists,
                         std::string_view old_text, const EditScript& script, Sink flush = nullptr);

}  // namespace common
