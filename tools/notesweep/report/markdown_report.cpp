#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "report/formats.hpp"
#include "report/report_text.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kTitle = "# TODO/FIXME标记解决报告\n\n";

constexpr std::string_view kPlan = R"(## 实施计划

### 第一阶段：高优先级项（1-2周）

1. 解决所有安全相关的TODO项
2. 修复关键Bug
3. 实现核心功能

### 第二阶段：中优先级项（2-4周）

1. 优化性能问题
2. 实现次要功能
3. 重构关键代码

### 第三阶段：低优先级项（4-8周）

1. 完善文档
2. 添加测试
3. 代码清理和重构

)";

// The bytes of an item beyond its record's fields: headings, labels and the suggestion.
constexpr std::size_t kItemOverhead = 200;

void append_rows(std::string& out, const std::vector<KeyCount>& rows) {
  for (const KeyCount& row : rows) {
    out.append("- ").append(row.key).append(": ").append(std::to_string(row.count)).append("\n");
  }
}

constexpr std::string_view kNewMark = " （新增）";
constexpr std::string_view kBoundaryMark = "（浅克隆的边界，可能更早）";
// How many markers the table of the oldest shows.
constexpr std::size_t kOldestRows = 10;

// The commit's short id, as git shows it.
std::string_view short_commit(const MarkerBlame& blame) {
  return std::string_view(blame.commit).substr(0, 7);
}

// The markers longest unchanged, oldest first; lines not committed are the newest.
void append_oldest(std::string& out, const ReportModel& model) {
  std::vector<const JudgedTodo*> oldest;
  for (const JudgedTodo& item : model.items) oldest.push_back(&item);
  std::ranges::stable_sort(oldest, {}, [](const JudgedTodo* item) { return item->blame->time; });
  if (oldest.size() > kOldestRows) oldest.resize(kOldestRows);
  out.append("\n### 最早的标记\n\n");
  if (oldest.empty()) return;
  out.append("| 日期 | 作者 | 位置 | 内容 |\n|---|---|---|---|\n");
  for (const JudgedTodo* item : oldest) {
    const MarkerBlame& blame = *item->blame;
    out.append("| ").append(blame.date.substr(0, 10)).append(" | ");
    append_table_cell(out, blame.author);
    out.append(" | ");
    append_table_cell(out, item->todo->file_path());
    out.append(":").append(std::to_string(item->todo->line_number)).append(" | ");
    append_table_cell(out, item->todo->todo_type);
    out.append(": ");
    append_table_cell(out, alert_message(*item->todo));
    out.append(" |\n");
  }
}

}  // namespace

std::size_t markdown_item_size(const JudgedTodo& item) {
  const std::size_t blame =
      item.blame == nullptr ? 0 : item.blame->author.size() + item.blame->email.size() + 100;
  return item.todo->todo_type.size() + item.todo->file_path().size() + item.todo->content.size() +
         kItemOverhead + blame;
}

void append_markdown_item(std::string& out, const JudgedTodo& item) {
  const TodoInfo& todo = *item.todo;
  out.append("### ").append(todo.todo_type).append(": ").append(todo.file_path());
  out.append(":").append(std::to_string(todo.line_number));
  // A typed run's records have a column, as its other formats give it.
  if (todo.column != 0) out.append(":").append(std::to_string(todo.column));
  if (item.baseline == BaselineState::New) out.append(kNewMark);
  out.append("\n\n");
  out.append("**内容**: ").append(todo.content).append("\n\n");
  if (item.blame != nullptr) {
    const MarkerBlame& blame = *item.blame;
    out.append("**作者**: ").append(blame.author).append(" <").append(blame.email).append(">\n\n");
    out.append("**日期**: ").append(blame.date);
    out.append("（提交 ").append(short_commit(blame)).append("）");
    if (blame.boundary) out.append(kBoundaryMark);
    out.append("\n\n");
  }
  out.append("**建议解决方案**: ").append(item.suggestion).append("\n\n");
}

std::string render_markdown(const ReportModel& model) {
  return render_whole(ReportFormat::Markdown, model, {});
}

std::string assemble_markdown(const ReportModel& model, const AppendItems& items) {
  std::string out;
  out.reserve(items.size + kTitle.size() + kPlan.size() + 1024);
  out.append(kTitle);
  out.append("## 统计信息\n\n### 按标记类型统计\n\n");
  append_rows(out, model.by_type.rows());
  out.append("\n### 按优先级统计\n\n");
  append_rows(out, model.by_priority.rows());
  out.append("\n### 按类别统计\n\n");
  append_rows(out, model.by_category.rows());
  if (model.compared) {
    out.append("\n### 按基线统计\n\n");
    std::vector<KeyCount> rows;
    for (const BaselineNames& state : kBaselineNames) {
      if (state.state == BaselineState::None) continue;
      rows.push_back({state.markdown, model.by_baseline[static_cast<std::size_t>(state.state)]});
    }
    append_rows(out, rows);
  }
  if (model.blamed) append_oldest(out, model);

  // The items are in section order; the first heading follows a statistics row, which ends
  // in a single line feed, the others an item or a heading, which end in a blank line.
  std::size_t begin = 0;
  for (const PriorityNames& section : kPriorityNames) {
    if (section.priority == Priority::High) out.append("\n");
    out.append("## ").append(section.text).append("优先级TODO项\n\n");
    std::size_t end = begin;
    while (end < model.items.size() && model.items[end].priority == section.priority) ++end;
    items.append(out, begin, end);
    begin = end;
  }
  out.append(kPlan);
  return out;
}

}  // namespace notesweep
