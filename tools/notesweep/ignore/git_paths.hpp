#pragma once

// Paths as git spells and expands them.

#include <optional>
#include <string>
#include <string_view>

namespace notesweep {

// `path` from `dir`, or `path` itself where it is absolute.
std::string joined(std::string_view dir, std::string_view path);
std::string with_slash(std::string dir);
std::string without_slash(std::string dir);
// The directory of `path` with its "/", "." where it has none.
std::string directory_of(std::string_view path);

// The first line of a small file, without its line ending; nothing where it cannot be read.
std::optional<std::string> first_line(const std::string& path, std::string& buffer);

// "~/x" and "~user/x" as git expands them (`home` for "~"); nothing where the user is
// unknown. The user's entry is looked up with getpwnam_r: any thread may ask.
std::optional<std::string> expand_user(std::string_view path, std::string_view home);

// `path` as an absolute path through no symbolic link; none where it cannot be had (errno
// says why).
std::optional<std::string> real_path(const std::string& path);

}  // namespace notesweep
