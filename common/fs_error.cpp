#include "common/fs_error.hpp"

#include <cerrno>
#include <cstring>

#include "common/os_errors.hpp"

namespace common {

namespace {

constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kNotRegularFile = "not a regular file";

}  // namespace

std::string_view FsError::kind_name() const {
  switch (kind_) {
    case Kind::Os:
      break;
    case Kind::InvalidUtf8:
      return "InvalidData";
    case Kind::NotRegularFile:
      return "InvalidInput";
  }
  if (auto info = os_error_info(code_)) return info->kind;
  return "Uncategorized";
}

std::string FsError::message() const {
  switch (kind_) {
    case Kind::Os:
      break;
    case Kind::InvalidUtf8:
      return std::string(kInvalidUtf8);
    case Kind::NotRegularFile:
      return std::string(kNotRegularFile);
  }
  if (auto info = os_error_info(code_)) return std::string(info->message);
  char buf[128];
  return std::string(strerror_r(code_, buf, sizeof buf));
}

std::string FsError::debug() const {
  std::string out;
  if (is_os()) {
    out = "Os { code: " + std::to_string(code_) + ", kind: ";
  } else {
    out = "Error { kind: ";
  }
  out.append(kind_name());
  out.append(", message: \"");
  out.append(message());
  out.append("\" }");
  return out;
}

std::string FsError::display() const {
  if (!is_os()) return message();
  return message() + " (os error " + std::to_string(code_) + ")";
}

FsError last_os_error() { return FsError::os(errno != 0 ? errno : EIO); }

}  // namespace common
