/*
 * Turns an FsError into text for people and for logs. Errors of kind Os get their name and message
 * by looking up the error number, while the other kinds use the fixed texts below. debug() and
 * display() both build on message() and add the path if one is set, but neither prints backup(),
 * file() or written_before(), which a caller has to ask for.
 */
#include "common/fs_error.hpp"

#include <cerrno>
#include <cstring>

#include "common/os_errors.hpp"

namespace common {

namespace {

constexpr std::string_view kInvalidUtf8 = "stream did not contain valid UTF-8";
constexpr std::string_view kNotRegularFile = "not a regular file";
constexpr std::string_view kChanged = "changed by another program while being rewritten";
constexpr std::string_view kBackupLeft =
    "an interrupted run left this backup of the file's old content: compare the two, then "
    "copy it back over the file (with cp, not mv, which would break its links and attributes) "
    "or remove it";

// A path inside double quotes, with the quote and the backslash escaped.
void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    // The path a"b\c comes out as "a\"b\\c"; other bytes, line feeds included, pass through
    // unchanged.
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

std::string_view FsError::kind_name() const {
  // Only Os should leave the switch: a new Kind without a case here would also reach the number
  // lookup.
  switch (kind_) {
    case Kind::Os:
      break;
    case Kind::InvalidUtf8:
      return "InvalidData";
    case Kind::NotRegularFile:
      return "InvalidInput";
    case Kind::Changed:
      return "Other";
    case Kind::BackupLeft:
      return "AlreadyExists";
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
    case Kind::Changed:
      return std::string(kChanged);
    case Kind::BackupLeft:
      return std::string(kBackupLeft);
  }
  if (auto info = os_error_info(code_)) return std::string(info->message);
  char buf[128];
  // This strerror_r returns a pointer that need not be buf, so the string is built from the
  // result.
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
  out.push_back('"');
  if (!path_.empty()) {
    out.append(", path: ");
    append_quoted(out, path_);
  }
  out.append(" }");
  return out;
}

std::string FsError::display() const {
  std::string out = path_.empty() ? std::string() : path_ + ": ";
  out.append(message());
  if (is_os()) out.append(" (os error " + std::to_string(code_) + ")");
  return out;
}

// Call this before anything else can change errno; a zero errno becomes EIO, so a failure never
// carries the number for success.
FsError last_os_error() { return FsError::os(errno != 0 ? errno : EIO); }

}  // namespace common
