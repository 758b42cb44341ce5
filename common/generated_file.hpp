#pragma once

#include <string>
#include <string_view>

#include "common/cli.hpp"
#include "common/fs_error.hpp"

namespace common {

// What a generator does with the new text of one file: a run writes it; --diff appends to
// `out` the diff from the file on disk (none there yet: from /dev/null), printing `out` and
// emptying it whenever it grows large; --check appends the path when the text differs from
// the file. Returns whether the file changed or would.
[[nodiscard]] FsResult<bool> emit_generated(const std::string& path, std::string_view text,
                                            Mode mode, std::string& out);

}  // namespace common
