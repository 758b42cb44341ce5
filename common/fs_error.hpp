#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace common {

// The error of a failed file-system operation: an error number the operating system
// reported, or a file whose bytes are not valid UTF-8.
class [[nodiscard]] FsError {
 public:
  static FsError os(int code) { return FsError(code); }
  static FsError invalid_utf8() { return FsError(0); }

  bool is_os() const { return code_ != 0; }
  // The error number; 0 for invalid UTF-8.
  int code() const { return code_; }
  // "NotFound", "PermissionDenied", ..., or "InvalidData".
  std::string_view kind() const;
  // The system's text for the number, or "stream did not contain valid UTF-8".
  std::string message() const;

  // Os { code: 2, kind: NotFound, message: "No such file or directory" }
  std::string debug() const;
  // No such file or directory (os error 2)
  std::string display() const;

  friend bool operator==(const FsError&, const FsError&) = default;

 private:
  explicit FsError(int code) : code_(code) {}
  int code_;
};

template <class T = void>
using FsResult = std::expected<T, FsError>;

// The error of the last failed system call.
FsError last_os_error();

}  // namespace common
