#include "common/repair_files.hpp"

#include <string>
#include <variant>

#include "common/diff.hpp"
#include "common/fs.hpp"

namespace common {

namespace {

// What a run would change in one file, found without writing it.
[[nodiscard]] FsResult<bool> preview(const Repair& repair, const RepairTool& tool, Mode mode,
                                     std::string& text, EditScript& edits, std::string& out,
                                     Sink flush) {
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
  append_unified_diff(out, label, true, text, edits, flush);
  return true;
}

// A backup that a stopped run left of one of the tool's files stops every mode before a file
// is read or written: the file may be torn, and the files before it in the table were
// written by that run.
[[nodiscard]] FsResult<void> find_left_backups(const RepairTool& tool) {
  std::string before;
  for (const Repair& repair : tool.repairs) {
    const std::string path(repair.path);
    if (auto found = find_left_backup(path); !found) {
      return std::unexpected(std::move(found.error()).with_written_before(std::move(before)));
    }
    before.append("  ").append(repair.path).push_back('\n');
  }
  return {};
}

}  // namespace

FsResult<void> repair_file(const Repair& repair, Sink progress) {
  progress(repair.start_message);
  const std::string path(repair.path);
  std::string text;
  FsResult<void> written;
  if (const auto* whole = std::get_if<WholeText>(&repair.change)) {
    std::string output;
    written = update_file(path, text, {}, [&](std::string& old, std::size_t) -> std::string_view {
      output = apply_replacements(old, whole->replacements);
      return output;
    });
  } else {
    // Room to grow into in front of the text, read in behind it so that neither the text
    // nor its output has to move to fresh memory.
    const ReadAs headroom{
        [](std::uint64_t size) { return static_cast<std::size_t>(size / 8 + 4096); }};
    const LinePass& pass = std::get<LinePass>(repair.change);
    written = update_file(path, text, headroom,
                          [&](std::string& old, std::size_t front) -> std::string_view {
                            rewrite_in_place(old, front, pass);
                            return old;
                          });
  }
  if (!written) return written;
  progress(repair.done_message);
  return {};
}

FsResult<bool> run_repairs(const RepairTool& tool, Mode mode, Sink out) {
  if (auto found = find_left_backups(tool); !found) return std::unexpected(found.error());
  if (mode == Mode::Run) {
    out(tool.banner);
    for (const Repair& repair : tool.repairs) {
      if (auto done = repair_file(repair, out); !done) {
        return std::unexpected(std::move(done).error());
      }
    }
    out(tool.completion);
    return true;
  }
  // One buffer for the text and one for the output serve every file.
  std::string text;
  std::string shown_text;
  EditScript edits;
  bool changed = false;
  for (const Repair& repair : tool.repairs) {
    auto shown = preview(repair, tool, mode, text, edits, shown_text, out);
    if (!shown) {
      out(shown_text);
      return std::unexpected(std::move(shown).error());
    }
    changed = changed || *shown;
  }
  out(shown_text);
  return changed;
}

}  // namespace common
