#include "scan/file_markers.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "common/fs.hpp"
#include "common/system_calls.hpp"
#include "common/text.hpp"
#include "scan/file_types.hpp"

namespace notesweep {

namespace {

using common::FileType;

// A buffer that one large file grew is given back, for the records the walk makes next.
constexpr std::size_t kKeptBuffer = std::size_t{512} << 10;

bool needs_replacing(unsigned char c) { return c < 0x20 || c >= 0x80; }

void scan_part(std::string_view part, std::string_view text, const FileScan& scan, Records& out) {
  if (scan.markers != nullptr && scan.markers->typed()) {
    scan.markers->scan_typed(part, text, scan.type, out);
  } else if (scan.markers != nullptr) {
    scan_text(part, scan.markers->sieve_for(scan.type), out);
  } else {
    scan_text(part, out);
  }
}

// The length of the longest start of `bytes` that splits no UTF-8 sequence: a sequence cut
// at the end goes to the next piece whole. Never 0 where a byte is there to take.
std::size_t whole_characters(std::string_view bytes) {
  const std::size_t size = bytes.size();
  // The last byte that is no continuation byte opens the sequence that may be cut.
  for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
    const auto c = static_cast<unsigned char>(bytes[size - back]);
    if ((c & 0xC0) == 0x80) continue;
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    const std::size_t lead = size - back;
    return lead + length > size && lead > 0 ? lead : size;
  }
  return size;
}

// Fills `buffer` after its first `held` bytes from the file at `offset` on, up to `window`
// bytes and never past `limit`; fewer only at the end. Returns how many it holds.
[[nodiscard]] common::FsResult<std::size_t> fill_window(int fd, std::string& buffer,
                                                        std::size_t held, std::size_t window,
                                                        std::uint64_t limit, std::uint64_t& offset,
                                                        bool& at_end) {
  int error = 0;
  buffer.resize_and_overwrite(window, [&](char* data, std::size_t size) {
    while (held < size) {
      if (offset >= limit) {
        at_end = true;
        break;
      }
      const std::size_t room =
          static_cast<std::size_t>(std::min<std::uint64_t>(size - held, limit - offset));
      ssize_t n = common::system_calls().pread(fd, data + held, room, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      if (n == 0) {
        at_end = true;
        break;
      }
      held += static_cast<std::size_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
    return held;
  });
  if (error != 0) return std::unexpected(common::FsError::os(error));
  return held;
}

// Scans a file too long to hold a window at a time (see scan_candidate); `valid` tells
// whether every byte was UTF-8.
[[nodiscard]] common::FsResult<void> scan_in_windows(int fd, std::string& buffer,
                                                     std::size_t window, std::string_view text,
                                                     const FileScan& scan, Records& out,
                                                     bool& valid) {
  std::uint64_t offset = 0;
  std::uint64_t lines_before = 0;  // line feeds ahead of the buffer's first byte
  FileScan current = scan;
  bool first_window = true;
  std::size_t held = 0;
  bool at_end = false;
  bool in_long_line = false;  // the rest of a line too long to scan is passed over
  valid = true;
  // Only the size it has now is read: a file that grows while it is read would never end.
  std::uint64_t limit = UINT64_MAX;
  if (auto status = common::status_of(fd); status && status->type == FileType::Regular) {
    limit = status->size;
  }
  while (true) {
    auto filled = fill_window(fd, buffer, held, window, limit, offset, at_end);
    if (!filled) return std::unexpected(filled.error());
    held = *filled;
    const std::string_view bytes(buffer.data(), held);
    std::size_t start = 0;
    if (in_long_line) {
      const std::size_t lf = bytes.find('\n');
      if (lf == std::string_view::npos) {
        const std::size_t whole = at_end ? held : whole_characters(bytes);
        valid = valid && common::is_valid_utf8(bytes.substr(0, whole));
        if (at_end) return {};
        buffer.erase(0, whole);
        held -= whole;
        continue;
      }
      valid = valid && common::is_valid_utf8(bytes.substr(0, lf));
      in_long_line = false;
      ++lines_before;
      start = lf + 1;
    }
    std::size_t end = held;
    if (!at_end) {
      const std::size_t last_lf = bytes.rfind('\n');
      if (last_lf != std::string_view::npos && last_lf >= start) {
        end = last_lf + 1;
      } else if (start > 0) {
        end = start;  // the line goes on: it is read again from its start
      } else {
        // One line fills the window: its first part is scanned as if it ended there.
        end = whole_characters(bytes);
        in_long_line = true;
      }
    }
    const std::string_view part = bytes.substr(start, end - start);
    if (std::exchange(first_window, false) && scan.markers != nullptr && scan.markers->typed()) {
      // The file's type is known from its first bytes, which only the first window holds.
      const std::optional<std::uint8_t> row = scan.markers->typed_row(part, text, scan.type);
      if (!row) return {};
      current = FileScan{scan.markers, *row};
    }
    const std::size_t first = out.size();
    scan_part(part, text, current, out);
    for (std::size_t i = first; i < out.size(); ++i) out[i].line_number += lines_before;
    valid = valid && common::is_valid_utf8(part);
    lines_before += static_cast<std::uint64_t>(std::ranges::count(part, '\n'));
    if (at_end) return {};
    buffer.erase(0, end);
    held -= end;
  }
}

}  // namespace

void append_path_text(std::string& text, std::string_view name) {
  if (std::ranges::none_of(name,
                           [](char c) { return needs_replacing(static_cast<unsigned char>(c)); })) {
    text.append(name);
    return;
  }
  const std::string lossy =
      common::is_valid_utf8(name) ? std::string(name) : common::lossy_utf8(name);
  for (char c : lossy) {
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

FileMarkers::FileMarkers(std::span<const std::uint8_t> types, std::span<const std::string> words,
                         bool ignore_case, const AddedGlobs& added,
                         std::optional<std::size_t> max_depth)
    : max_depth_(max_depth) {
  const bool alone = std::ranges::any_of(added, &AddedGlob::alone);
  if (types.empty() && !alone) {
    tables_.push_back(default_marker_table(words));
    sieves_.emplace_back(tables_.front());
    return;
  }
  selection_.emplace(types, added);
  words_.emplace(words, ignore_case);
}

std::optional<std::uint8_t> FileMarkers::type_of(const FileMarkers* markers,
                                                 std::string_view name) {
  if (markers == nullptr || !markers->selection_) {
    if (is_scanned_extension(name)) return kNoFileType;
    return std::nullopt;
  }
  return markers->selection_->row_of(name);
}

bool FileMarkers::enters(const FileMarkers* markers, std::string_view name, std::size_t depth) {
  if (markers == nullptr || !markers->selection_) return !is_skipped_directory(name);
  return name != kTypedSkippedDirectory && (!markers->max_depth_ || depth < *markers->max_depth_);
}

bool FileMarkers::reads(const FileMarkers* markers, std::string_view below, std::size_t depth) {
  if (markers == nullptr || !markers->selection_) return !is_excluded(below);
  return !markers->max_depth_ || depth <= *markers->max_depth_;
}

std::uint8_t FileMarkers::type_of_named(std::string_view path) const {
  if (!selection_) return kNoFileType;
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const std::optional<std::uint8_t> chosen = selection_->row_of(name);
  if (chosen && *chosen != kByInterpreter) return *chosen;
  if (!extension_of(name)) return kNamedByInterpreter;
  return file_type_of(name).value_or(kRustType);
}

std::optional<std::uint8_t> FileMarkers::typed_row(std::string_view text,
                                                   std::string_view path_text,
                                                   std::uint8_t type) const {
  if (type == kNamedByInterpreter) return file_type_by_interpreter(text).value_or(kRustType);
  return selection_->resolve(type, path_text.substr(path_text.rfind('/') + 1), text);
}

void FileMarkers::scan_typed(std::string_view text, std::string_view path_text, std::uint8_t type,
                             Records& out) const {
  const std::optional<std::uint8_t> row = typed_row(text, path_text, type);
  if (!row) return;
  scan_comments(text, *kFileTypes[*row].syntax, *row, *words_, out);
}

common::FsResult<void> scan_candidate(int fd, std::string& buffer, std::string_view text,
                                      std::string_view raw, const FileScan& scan, Records& out,
                                      const FileId* skip, std::uint64_t whole_up_to,
                                      std::size_t window) {
  const std::size_t before = out.size();
  const Records::Mark mark = out.mark();
  out.begin_file(text, raw);
  bool valid = true;
  // A FIFO swapped in after the listing reads as empty or EAGAIN without blocking; a
  // device as large as the buffer fails the read.
  if (auto read = common::read_open_file(fd, buffer, 0, std::nullopt, whole_up_to); !read) {
    if (read.error() != common::FsError::os(EFBIG)) {
      if (is_resource_error(read.error())) return read;
      return {};
    }
    if (auto scanned = scan_in_windows(fd, buffer, window, text, scan, out, valid); !scanned) {
      out.drop_from(mark);
      if (is_resource_error(scanned.error())) return scanned;
      return {};
    }
  } else {
    scan_part(buffer, text, scan, out);
    if (out.size() > before) valid = common::is_valid_utf8(buffer);
  }
  if (buffer.capacity() > kKeptBuffer) std::string().swap(buffer);
  if (out.size() == before) return {};
  auto status = common::status_of(fd);
  // Only a file with markers is looked at: the run's own report is one of those.
  if (!status || status->type != FileType::Regular || !valid ||
      (skip != nullptr && *skip == FileId(status->device, status->inode))) {
    out.drop_from(mark);
    return {};
  }
  return {};
}

common::FsResult<void> check_operand(const std::string& path) {
  auto fd = common::open_for_reading(AT_FDCWD, path.c_str());
  if (!fd) return std::unexpected(fd.error());
  auto status = common::status_of(fd->get());
  if (!status) return std::unexpected(status.error());
  if (status->type == FileType::Other) return std::unexpected(common::FsError::not_regular_file());
  return {};
}

}  // namespace notesweep
