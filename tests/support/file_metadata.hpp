#pragma once

#include <string>

namespace testing_support {

// A named user's entry and a mask wider than the owning group's entry: a chmod to the old
// mode bits would copy the mask into the group's entry.
inline constexpr const char* kNamedUserAcl =
    "user::rw-,user:nobody:rw-,group::r--,mask::rw-,other::---";

// Sets a file's access ACL, or a directory's default ACL, from its text form; false where
// the file system takes none.
bool set_acl(const std::string& path, const char* text, bool default_acl = false);

// A file's access ACL in its short text form; empty where the file system keeps none.
std::string acl_text(const std::string& path);

// The value of an extended attribute; empty where it has none.
std::string attribute(const std::string& path, const char* name);

}  // namespace testing_support
