#include "common/repair_files.hpp"

#include <string>

#include "common/diff.hpp"
#include "common/entry.hpp"
#include "common/fs.hpp"

namespace common {

namespace {

// Diff output goes out in pieces of about this size, so that it never has to be held whole.
constexpr std::size_t kFlushSize = std::size_t{1} << 20;

void flush_diff(std::string& out) {
  print(out);
  out.clear();
}

// What a run would change in one file, found without writing it.
[[nodiscard]] FsResult<bool> preview(const Repair& repair, const RepairTool& tool, Mode mode,
                                     std::string& text, EditScript& edits, std::string& out) {
  const std::string path(repair.path);
  if (auto read = read_utf8_file(path, text); !read) return std::unexpected(read.error());
  edits.clear();
  if (repair.whole_text) {
    replacement_edits(text, repair.replacements, edits);
  } else {
    rewrite_edits(text, repair, edits);
  }
  if (edits.empty()) return false;
  if (mode == Mode::Check) {
    out.append(repair.path);
    out.push_back('\n');
    return true;
  }
  std::string_view label = repair.path;
  if (label.starts_with(tool.diff_root)) label.remove_prefix(tool.diff_root.size());
  append_unified_diff(out, label, true, text, edits, kFlushSize, flush_diff);
  return true;
}

}  // namespace

FsResult<void> repair_file(const Repair& repair) {
  print(repair.start_message);
  const std::string path(repair.path);
  std::string text;
  FsResult<void> written;
  if (repair.whole_text) {
    std::string output;
    written = update_file(path, text, {}, [&](std::string& old, std::size_t) -> std::string_view {
      output = apply_replacements(old, repair.replacements);
      return output;
    });
  } else {
    // Room to grow into in front of the text, read in behind it so that neither the text
    // nor its output has to move to fresh memory.
    const ReadAs headroom{
        [](std::uint64_t size) { return static_cast<std::size_t>(size / 8 + 4096); }};
    written = update_file(path, text, headroom,
                          [&](std::string& old, std::size_t front) -> std::string_view {
                            rewrite_in_place(old, front, repair);
                            return old;
                          });
  }
  if (!written) return written;
  print(repair.done_message);
  return {};
}

FsResult<bool> run_repairs(const RepairTool& tool, Mode mode) {
  if (mode == Mode::Run) {
    print(tool.banner);
    for (const Repair& repair : tool.repairs) {
      if (auto done = repair_file(repair); !done) return std::unexpected(std::move(done).error());
    }
    print(tool.completion);
    return true;
  }
  // One buffer for the text and one for the output serve every file.
  std::string text;
  std::string out;
  EditScript edits;
  bool changed = false;
  for (const Repair& repair : tool.repairs) {
    auto shown = preview(repair, tool, mode, text, edits, out);
    if (!shown) {
      flush_diff(out);
      return std::unexpected(std::move(shown).error());
    }
    changed = changed || *shown;
  }
  flush_diff(out);
  return changed;
}

}  // namespace common
