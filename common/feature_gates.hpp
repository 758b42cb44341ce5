#pragma once

#include <string_view>

namespace common {

// The attribute lines that put code behind one of vm-core's optional features.
inline constexpr std::string_view kDebuggingGate = R"(#[cfg(feature = "enhanced-debugging")])";
inline constexpr std::string_view kEventSourcingGate =
    R"(#[cfg(feature = "enhanced-event-sourcing")])";

}  // namespace common
