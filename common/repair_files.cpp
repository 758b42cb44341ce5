#include "common/repair_files.hpp"

#include <string>
#include <variant>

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
  std::visit(ForEachKind{[&](const LinePass& pass) { rewrite_edits(text, pass, edits); },
                         [&](const WholeText& whole) {
                           replacement_edits(text, whole.replacements, edits);
                         }},
             repair.change);
  if (edits.empty()) return false;
  if (mode == Mode::Check) {
    out.append(repair.path);
    out.push_back('\n');
    return true;
  }
  std::string_view label = repair.path;
  if (label.starts_with(tool.diff_root)) label.remove_prefix(tool.diff_root.size());
  // The pass edits whole lines it looked at; lines it left as they were show as context.
  narrow_edits(text, edits);
  append_unified_diff(out, label, true, text, edits, kFlushSize, flush_diff);
  return true;
}

}  // namespace

FsResult<void> repair_file(const Repair& repair) {
  print(repair.start_message);
  const std::string path(repair.path);
  std::string text;
  if (const auto* whole = std::get_if<WholeText>(&repair.change)) {
    if (auto read = read_utf8_file(path, text); !read) return read;
    const std::string output = apply_replacements(text, whole->replacements);
    if (auto written = write_file(path, output); !written) return written;
  } else {
    // Room to grow into in front of the text, read in behind it so that neither the text
    // nor its output has to move to fresh memory. The size is only a hint.
    const auto status = file_status(path);
    const std::size_t size_hint = status ? static_cast<std::size_t>(status->size) : 0;
    const std::size_t headroom = size_hint / 8 + 4096;
    if (auto read = read_utf8_file(path, text, headroom); !read) return read;
    rewrite_in_place(text, headroom, std::get<LinePass>(repair.change));
    if (auto written = write_file(path, text); !written) return written;
  }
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
