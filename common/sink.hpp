#pragma once

#include <string_view>

namespace common {

// Where the engine sends the text a run prints (progress lines, diffs, generated text).
// A tool's main passes its own in, and only it decides what a refused write ends in.
using Sink = void (*)(std::string_view text);

}  // namespace common
