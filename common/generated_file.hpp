#pragma once

#include <string>
#include <string_view>

#include "common/fs_error.hpp"
#include "common/mode.hpp"
#include "common/sink.hpp"

namespace common {

// What a generator does with the new text of one file: a run writes it; --diff appends to
// `out` the diff from the file on disk (none there yet: from /dev/null), sending `out` to
// `flush` and emptying it whenever it grows large; --check appends the path when the text
// differs from the file. Returns whether the file changed or would.
[[nodiscard]] FsResult<bool> emit_generated(const std::string& path, std::string_view text,
                                            Mode mode, std::string& out, Sink flush);

// The generators that print what they write: a run sends `text` and a line feed to `out`,
// then writes `text`; --diff and --check send what emit_generated finds instead. `text` is
// as it was on return.
[[nodiscard]] FsResult<bool> print_and_emit(const std::string& path, std::string& text, Mode mode,
                                            Sink out);

}  // namespace common
