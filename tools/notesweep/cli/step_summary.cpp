/*
 * Builds a job summary page as one Markdown string, appended to in page order: the total, the
 * count tables, the baseline sections where the model was compared, and last the verdict. Each
 * helper ends its section with a blank line, so the next heading starts apart from it. No gate is
 * judged here: the counts come ready from the model and the verdict.
 */
#include "cli/step_summary.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "report/formats.hpp"
#include "report/report_text.hpp"

namespace notesweep {

namespace {

void append_new_markers(std::string& out, const ReportModel& model, const RenderContext& context) {
  const std::size_t count =
      static_cast<std::size_t>(model.by_baseline[static_cast<std::size_t>(BaselineState::New)]);
  out.append("### 新增标记\n\n");
  if (count == 0) {
    out.append("没有新增标记。\n\n");
    return;
  }
  out.append("| 位置 | 类型 | 内容 |\n|---|---|---|\n");
  std::size_t shown = 0;
  for (const JudgedTodo& item : model.items) {
    if (item.baseline != BaselineState::New) continue;
    // The test reads the count before adding to it, so 100 rows are written and the 101st new
    // marker ends the loop.
    if (shown++ == kSummaryMarkers) break;
    out.append("| ");
    append_table_cell(out, report_path(*item.todo, context));
    out.append(":").append(std::to_string(item.todo->line_number)).append(" | ");
    append_table_cell(out, item.todo->todo_type);
    out.append(" | ");
    append_table_cell(out, alert_message(*item.todo));
    out.append(" |\n");
  }
  // With 130 new markers this reports 30 more; with exactly 100 it is skipped. The guard also
  // keeps the unsigned subtraction from wrapping. The text opens with a newline because a line
  // right under a table would be read as another row.
  if (count > kSummaryMarkers) {
    out.append("\n另有 ")
        .append(std::to_string(count - kSummaryMarkers))
        .append(" 个新增标记未列出。\n");
  }
  out.append("\n");
}

// `compared` changes only the wording; unchanged markers were left out when the verdict was
// counted.
void append_verdict(std::string& out, const GateVerdict& verdict, bool compared) {
  const std::string_view which = compared ? "新增标记" : "标记";
  out.append("### 结论\n\n");
  if (!verdict.failed()) {
    out.append("**通过**");
    if (verdict.fail_on) {
      out.append("：没有 `").append(names_of(*verdict.fail_on).option).append("` 或以上优先级的");
      out.append(which);
    }
    out.append("\n\n");
    return;
  }
  out.append("**未通过**\n\n");
  // verdict_of counts towards at_fail_on only when fail_on is set, so a count above zero means
  // there is a priority to name.
  if (verdict.at_fail_on > 0) {
    out.append("- `--fail-on ")
        .append(names_of(*verdict.fail_on).option)
        .append("`：")
        .append(std::to_string(verdict.at_fail_on))
        .append(" 个")
        .append(which)
        .append("达到该优先级\n");
  }
  if (verdict.unreferenced > 0) {
    out.append("- `--require-reference`：")
        .append(std::to_string(verdict.unreferenced))
        .append(" 个")
        .append(which)
        .append("没有引用\n");
  }
  out.append("\n");
}

void append_table(std::string& out, std::string_view heading, std::string_view key,
                  const std::vector<KeyCount>& rows) {
  out.append("### ").append(heading).append("\n\n| ").append(key).append(" | 数量 |\n|---|---:|\n");
  for (const KeyCount& row : rows) {
    out.append("| ");
    // A cell ends at an unquoted bar.
    for (char c : row.key) {
      // A key "a|b" is written as "a\|b" and stays in one cell.
      if (c == '|') out.push_back('\\');
      out.push_back(c);
    }
    out.append(" | ").append(std::to_string(row.count)).append(" |\n");
  }
  out.append("\n");
}

}  // namespace

std::string render_step_summary(const ReportModel& model, const RenderContext& context,
                                const GateVerdict& verdict) {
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
    append_new_markers(out, model, context);
  }
  append_verdict(out, verdict, model.compared);
  return out;
}

}  // namespace notesweep
