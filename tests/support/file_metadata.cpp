/*
 * Wraps the ACL library and the extended attribute call for tests, turning each failure into false
 * or an empty string rather than an error code.
 */
#include "file_metadata.hpp"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/xattr.h>

namespace testing_support {

bool set_acl(const std::string& path, const char* text, bool default_acl) {
  acl_t acl = ::acl_from_text(text);
  if (acl == nullptr) return false;
  const int set =
      ::acl_set_file(path.c_str(), default_acl ? ACL_TYPE_DEFAULT : ACL_TYPE_ACCESS, acl);
  ::acl_free(acl);
  return set == 0;
}

std::string acl_text(const std::string& path) {
  acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr) return "";
  char* text = ::acl_to_any_text(acl, nullptr, ',', 0);
  std::string result = text != nullptr ? text : "";
  ::acl_free(text);
  ::acl_free(acl);
  return result;
}

std::string attribute(const std::string& path, const char* name) {
  char value[256];
  // A value longer than 256 bytes makes getxattr fail, so it reads as empty, just like a missing
  // attribute.
  ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "" : std::string(value, static_cast<std::size_t>(n));
}

}  // namespace testing_support
