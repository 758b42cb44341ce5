/*
 * Scans one open file for markers and keeps the findings only if the file qualifies, with helpers
 * that make a path printable and check one before use. A read that fails for want of descriptors
 * or memory is passed up as an error, while other read failures just leave the file out.
 */
#include "file_scan.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "common/fs.hpp"
#include "common/text.hpp"

namespace notesweep {

namespace {

using common::FileType;

bool needs_replacing(unsigned char c) { return c < 0x20 || c >= 0x80; }

}  // namespace

void append_path_text(std::string& text, std::string_view name) {
  // A byte from 0x80 up only leads to the UTF-8 check below; a valid name keeps it.
  if (std::ranges::none_of(name,
                           [](char c) { return needs_replacing(static_cast<unsigned char>(c)); })) {
    text.append(name);
    return;
  }
  const std::string lossy =
      common::is_valid_utf8(name) ? std::string(name) : common::lossy_utf8(name);
  for (char c : lossy) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // replaced like control characters.
    if (static_cast<unsigned char>(c) < 0x20) {
      text.append("\uFFFD");
    } else {
      text.push_back(c);
    }
  }
}

bool is_resource_error(const common::FsError& error) {
  return error == common::FsError::os(EMFILE) || error == common::FsError::os(ENFILE) ||
         error == common::FsError::os(ENOMEM);
}

common::FsResult<void> scan_candidate(int fd, std::string& buffer, const std::string& text,
                                      std::string_view raw, const MarkerTable* markers,
                                      std::vector<TodoInfo>& out, const FileId* skip) {
  // A FIFO swapped in after the listing reads as empty or EAGAIN without blocking; a
  // device as large as the buffer fails the read.
  if (auto read = common::read_open_file(fd, buffer, 0, std::nullopt); !read) {
    if (is_resource_error(read.error())) return read;
    return {};
  }
  // Marks where this file's findings begin: with 5 held and 2 added, a rejected file is cut back
  // to 5.
  const std::size_t before = out.size();
  if (markers != nullptr) {
    scan_text(buffer, text, *markers, out);
  } else {
    scan_text(buffer, text, out);
  }
  if (out.size() == before) return {};
  // Asked of the descriptor, so it describes the file just read even if the path now leads
  // elsewhere.
  auto status = common::status_of(fd);
  // Only a file with markers is looked at: the run's own report is one of those.
  if (!status || status->type != FileType::Regular || !common::is_valid_utf8(buffer) ||
      (skip != nullptr && *skip == FileId(status->device, status->inode))) {
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
    return {};
  }
  if (!raw.empty()) {
    for (std::size_t i = before; i < out.size(); ++i) out[i].raw_path = raw;
  }
  return {};
}

// Opening the path brings out a missing file or a permission error; directories pass as well as
// regular files.
common::FsResult<void> check_operand(const std::string& path) {
  auto fd = common::open_for_reading(AT_FDCWD, path.c_str());
  if (!fd) return std::unexpected(fd.error());
  auto status = common::status_of(fd->get());
  if (!status) return std::unexpected(status.error());
  if (status->type == FileType::Other) return std::unexpected(common::FsError::not_regular_file());
  return {};
}

}  // namespace notesweep
