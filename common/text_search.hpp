#pragma once

// Finding and replacing fragments of a text.

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// The first occurrence of `fragment` in `text` at or after `from`, or npos; an empty
// fragment occurs everywhere. As std::string_view::find, but quick over long texts.
std::size_t find(std::string_view text, std::string_view fragment, std::size_t from = 0);

bool contains(std::string_view text, std::string_view fragment);

// Appends text with every occurrence of `from` replaced by `to`, scanning left to right;
// occurrences do not overlap and inserted text is never scanned again. An empty `from`
// matches nowhere.
void append_replaced(std::string& out, std::string_view text, std::string_view from,
                     std::string_view to);

}  // namespace common
