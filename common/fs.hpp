#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs_error.hpp"

namespace common {

// What the tools need of the file system; the system calls beneath go through
// system_calls.hpp.

enum class EntryType : std::uint8_t { Directory, Regular, Symlink, Other, Unknown };

struct DirEntry {
  std::string name;
  // As the listing reports it, without following links; Unknown where it reports nothing.
  EntryType type;
};

enum class FileType : std::uint8_t { Directory, Regular, Other };

struct FileStatus {
  FileType type;
  dev_t device;
  ino_t inode;
  std::uint64_t size;  // in bytes, as the file system reports it
};

// The entries of a directory in the order the platform lists them, without "." and "..".
// The directory is closed again before this returns. With `status`, also the status of the
// directory itself, taken from the open directory rather than by its path once more.
[[nodiscard]] FsResult<std::vector<DirEntry>> list_directory(
    const std::string& path, std::optional<FileStatus>* status = nullptr);

// The status of the file a path names, following symbolic links; nothing where it
// cannot be determined (a dangling link, no permission).
std::optional<FileStatus> file_status(const std::string& path);

// Reads a whole file into `buffer`, replacing its content and reusing its capacity. With
// `front`, the file's bytes follow that many NUL bytes, room that a rewrite in place can
// grow into without moving the text.
[[nodiscard]] FsResult<void> read_file(const std::string& path, std::string& buffer,
                                       std::size_t front = 0);
// As read_file, failing with the invalid-UTF-8 error when the bytes are not UTF-8.
[[nodiscard]] FsResult<void> read_utf8_file(const std::string& path, std::string& buffer,
                                            std::size_t front = 0);
[[nodiscard]] FsResult<std::string> read_to_string(const std::string& path);

// Writes a whole file, creating or replacing it, so that it is never left half written. A
// symbolic link is written through to the file it names; a device or pipe gets the bytes as
// they come. A regular file is replaced by a new one, written and synced in its directory
// and renamed over it, only where the new file keeps everything the old one has (its other
// names, owner and group, permission bits, ACL, extended attributes) and the directory takes
// a new file; else it is written in place behind a synced backup of its old content, which a
// failure midway leaves behind and names in the error (FsError::backup()). On failure the
// old content stays whole, in the file or in that backup, and the error is the one a direct
// write would give.
[[nodiscard]] FsResult<void> write_file(const std::string& path, std::string_view content);

}  // namespace common
