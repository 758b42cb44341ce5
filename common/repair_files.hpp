#pragma once

// The file side of the repairs: reading each file of a table, rewriting it and writing it
// back, or showing what a run would change.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <variant>

#include "common/file_use.hpp"
#include "common/fs_error.hpp"
#include "common/line_pass.hpp"
#include "common/mode.hpp"
#include "common/sink.hpp"

namespace common {

// A repair tool: its table, run in order, between a banner and a completion message.
struct RepairTool {
  std::string_view banner;
  std::string_view completion;
  std::span<const Repair> repairs;
  // A leading part of every path that diff labels leave out, so that they stay inside
  // the directory a patch is applied in ("../"); empty where paths are used as they are.
  std::string_view diff_root = {};
};

// The files of a table for --help, in its order.
template <std::size_t N>
constexpr std::array<FileUse, N> rewritten_files(const Repair (&table)[N]) {
  std::array<FileUse, N> files{};
  for (std::size_t i = 0; i < N; ++i) {
    const std::string_view use = std::visit(
        ForEachKind{[](const LinePass&) { return "read and rewritten"; },
                    [](const WholeText& whole) {
                      return whole.replacements.empty() ? "read and written back unchanged"
                                                        : "read and rewritten";
                    }},
        table[i].change);
    files[i] = {table[i].path, use};
  }
  return files;
}

// The same as a constant for the life of the program, which a tool's --help can list.
template <const auto& table>
inline constexpr auto kRewrittenFiles = rewritten_files(table);

// Sends the start message to `progress`, rewrites the file at the repair's path and sends
// the done message; a failed read or write is returned unchanged.
[[nodiscard]] FsResult<void> repair_file(const Repair& repair, Sink progress);

// Runs every repair of the tool in order in the given mode, its progress lines, diff or
// paths going to `out`. The first file that fails ends the run and its error is returned
// unchanged. Returns whether a file changed or would.
[[nodiscard]] FsResult<bool> run_repairs(const RepairTool& tool, Mode mode, Sink out);

}  // namespace common
