#include "cli/step_summary.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "report/formats.hpp"

namespace notesweep {

namespace {

void append_table(std::string& out, std::string_view heading, std::string_view key,
                  const std::vector<KeyCount>& rows) {
  out.append("### ").append(heading).append("\n\n| ").append(key).append(" | 数量 |\n|---|---:|\n");
  for (const KeyCount& row : rows) {
    out.append("| ");
    // A cell ends at an unquoted bar.
    for (char c : row.key) {
      if (c == '|') out.push_back('\\');
      out.push_back(c);
    }
    out.append(" | ").append(std::to_string(row.count)).append(" |\n");
  }
  out.append("\n");
}

}  // namespace

std::string render_step_summary(const ReportModel& model) {
  std::string out = "## notesweep\n\n找到 " + std::to_string(model.items.size()) + " 个TODO项\n\n";
  append_table(out, "按标记类型统计", "类型", model.by_type.rows());
  append_table(out, "按优先级统计", "优先级", model.by_priority.rows());
  append_table(out, "按类别统计", "类别", model.by_category.rows());
  if (model.compared) {
    std::vector<KeyCount> rows;
    for (const BaselineNames& state : kBaselineNames) {
      if (state.state == BaselineState::None) continue;
      rows.push_back({state.markdown, model.by_baseline[static_cast<std::size_t>(state.state)]});
    }
    append_table(out, "按基线统计", "状态", rows);
  }
  return out;
}

}  // namespace notesweep
