#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the test programs share about expected texts.
namespace testing_support {

// The exact text of a golden file in a test folder's golden directory.
std::string golden(std::string_view dir, std::string_view name);

// The lines of a text without their line feeds; a last line without one is a line too.
std::vector<std::string> lines_of(std::string_view text);

// The text with every occurrence of a non-empty `from` replaced by `to`, left to right.
std::string replaced(std::string_view text, std::string_view from, std::string_view to);

// What --version prints after its first line.
inline constexpr std::string_view kCopyrightLines =
    "Copyright (C) 2026 Seed 93f0c636 maintainers\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n";

// The error lines of the repair tools on standard error.
inline constexpr std::string_view kNotFoundLine =
    "Error: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n";
inline constexpr std::string_view kInvalidDataLine =
    "Error: Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }\n";
inline constexpr std::string_view kIsADirectoryLine =
    "Error: Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }\n";
inline constexpr std::string_view kFileTooLargeLine =
    "Error: Os { code: 27, kind: FileTooLarge, message: \"File too large\" }\n";
inline constexpr std::string_view kOutOfMemoryLine =
    "Error: Os { code: 12, kind: OutOfMemory, message: \"Cannot allocate memory\" }\n";
inline constexpr std::string_view kNotRegularFileLine =
    "Error: Error { kind: InvalidInput, message: \"not a regular file\" }\n";

}  // namespace testing_support
