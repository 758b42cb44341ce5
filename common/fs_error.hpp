#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace common {

// The error of a failed file-system operation: an error number the operating system
// reported, a file whose bytes are not valid UTF-8, a path that names something other
// than a regular file where a file's content is needed, a file that kept changing
// under another writer while it was being rewritten, or a backup that an interrupted write
// left beside the file to be written.
class [[nodiscard]] FsError {
 public:
  enum class Kind : unsigned char { Os, InvalidUtf8, NotRegularFile, Changed, BackupLeft };

  static FsError os(int code) { return FsError(Kind::Os, code); }
  static FsError invalid_utf8() { return FsError(Kind::InvalidUtf8, 0); }
  static FsError not_regular_file() { return FsError(Kind::NotRegularFile, 0); }
  static FsError changed() { return FsError(Kind::Changed, 0); }
  static FsError backup_left() { return FsError(Kind::BackupLeft, 0); }

  Kind kind() const { return kind_; }
  bool is_os() const { return kind_ == Kind::Os; }
  // The error number; 0 where the operating system reported none.
  int code() const { return code_; }
  // "NotFound", "PermissionDenied", ..., "InvalidData", "InvalidInput", "Other" or
  // "AlreadyExists".
  std::string_view kind_name() const;
  // The system's text for the number, or the error's own text.
  std::string message() const;

  // Os { code: 2, kind: NotFound, message: "No such file or directory" }, with a last
  // field `path: "..."` where the error names a file
  std::string debug() const;
  // No such file or directory (os error 2), after "<path>: " where the error names a file
  std::string display() const;

  // The file the error is about where the operation alone would not tell (a file left
  // behind, a file that could not be backed up); empty otherwise.
  const std::string& path() const { return path_; }
  FsError with_path(std::string path) && {
    path_ = std::move(path);
    return std::move(*this);
  }

  // Where a copy of the old content of the file that failed to be written was kept;
  // empty where none was left behind.
  const std::string& backup() const { return backup_; }
  FsError with_backup(std::string path) && {
    backup_ = std::move(path);
    return std::move(*this);
  }

  // For a backup left behind (path()): the file whose old content it holds.
  const std::string& file() const { return file_; }
  FsError with_file(std::string path) && {
    file_ = std::move(path);
    return std::move(*this);
  }

  // For a backup left behind: the files that the interrupted run wrote before it, which
  // may already hold their new text, one after another, each ending in a line feed.
  const std::string& written_before() const { return written_before_; }
  FsError with_written_before(std::string paths) && {
    written_before_ = std::move(paths);
    return std::move(*this);
  }

  friend bool operator==(const FsError&, const FsError&) = default;

 private:
  FsError(Kind kind, int code) : kind_(kind), code_(code) {}
  Kind kind_;
  int code_;
  std::string backup_;
  std::string path_;
  std::string file_;
  std::string written_before_;
};

template <class T = void>
using FsResult = std::expected<T, FsError>;

// The error of the last failed system call.
FsError last_os_error();

}  // namespace common
