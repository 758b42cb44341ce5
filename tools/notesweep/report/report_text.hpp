#pragma once

// What the machine-readable forms say of a record beyond its fields.

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

#include "scan/marker_sieve.hpp"

namespace notesweep {

// `number` in decimal, as every format writes its numbers.
template <std::integral Number>
void append_number(std::string& out, Number number) {
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

// The path below the scan root: the path's bytes as they are on disk where the record keeps
// them, without the root and its slash. Paths outside the root ("../x" below ".") keep
// their "../" segments.
std::string_view path_below_root(const TodoInfo& todo, std::string_view root);

// `path` from `working_directory` as an absolute path, its "." and ".." resolved by name;
// empty for the root.
std::string lexically_absolute(std::string_view path, std::string_view working_directory);

// The path of a file that the walk named `path` from the top of a work tree (`top`,
// absolute, ending in "/"), normalised; empty where the file lies outside it.
std::string tree_path(std::string_view path, std::string_view working_directory,
                      std::string_view top);
// The same appended to `out`; its size, 0 where the file lies outside the work tree.
std::size_t append_tree_path(std::string& out, std::string_view path,
                             std::string_view working_directory, std::string_view top);

// The marker's text for an alert: its content without the punctuation that usually follows
// a marker (": ", "- ", "："), or, where nothing is left, a sentence naming its type.
// `text` as a cell of a Markdown table: a bar escaped, a line break a space.
void append_table_cell(std::string& out, std::string_view text);

std::string alert_message(const TodoInfo& todo);
// The same without a copy: a view of the content, or of `spare` where the sentence is made.
std::string_view alert_message(const TodoInfo& todo, std::string& spare);

}  // namespace notesweep
