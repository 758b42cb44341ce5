#include "common/generated_file.hpp"

#include <cerrno>
#include <string>

#include "common/diff.hpp"
#include "common/fs.hpp"

namespace common {

FsResult<bool> emit_generated(const std::string& path, std::string_view text, Mode mode,
                              std::string& out, Sink flush) {
  if (mode == Mode::Run) {
    if (auto written = write_file(path, text); !written) return std::unexpected(written.error());
    return true;
  }
  // A backup that a stopped run left stops it as it stops a run.
  if (auto found = find_left_backup(path); !found) return std::unexpected(found.error());
  // What a run's write would meet, as it would report it: a directory is EISDIR, a FIFO
  // without a reader ENXIO, and a device or pipe that takes the bytes has no old text.
  auto target = probe_write_target(path);
  if (!target) return std::unexpected(target.error());
  std::string old_text;
  bool exists = *target == WriteTarget::Regular;
  if (exists) {
    if (auto read = read_file(path, old_text); !read) {
      if (read.error() != FsError::os(ENOENT)) return std::unexpected(read.error());
      exists = false;
    }
  }
  if (exists && old_text == text) return false;
  if (mode == Mode::Check) {
    out.append(path);
    out.push_back('\n');
  } else {
    append_unified_diff(out, path, exists, old_text, compare_texts(old_text, text), flush);
  }
  return true;
}

FsResult<bool> print_and_emit(const std::string& path, std::string& text, Mode mode, Sink out) {
  if (mode == Mode::Run) {
    // One buffer: standard output gets the text and a line feed, the file the text alone.
    text.push_back('\n');
    out(text);
    text.pop_back();
  }
  std::string shown;
  auto emitted = emit_generated(path, text, mode, shown, out);
  out(shown);
  return emitted;
}

}  // namespace common
