#include <string>
#include <string_view>

#include "report_formats.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kTitle = "# TODO/FIXME标记解决报告\n\n";

// Fixed text, written whatever the items are. The raw string starts right at its heading, with no
// line feed, because the item or heading before it has already left a blank line.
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

// Each row ends in a single line feed, so a heading after the list has to bring its own blank
// line.
void append_rows(std::string& out, const std::vector<KeyCount>& rows) {
  for (const KeyCount& row : rows) {
    out.append("- ").append(row.key).append(": ").append(std::to_string(row.count)).append("\n");
  }
}

constexpr std::string_view kNewMark = " （新增）";

void append_item(std::string& out, const JudgedTodo& item) {
  const TodoInfo& todo = *item.todo;
  out.append("### ").append(todo.todo_type).append(": ").append(todo.file_path);
  out.append(":").append(std::to_string(todo.line_number));
  if (item.baseline == BaselineState::New) out.append(kNewMark);
  out.append("\n\n");
  out.append("**内容**: ").append(todo.content).append("\n\n");
  out.append("**建议解决方案**: ").append(item.suggestion).append("\n\n");
}

}  // namespace

std::string render_markdown(const ReportModel& model) {
  std::size_t item_bytes = 0;
  for (const JudgedTodo& item : model.items) {
    item_bytes += item.todo->todo_type.size() + item.todo->file_path.size() +
                  item.todo->content.size() + kItemOverhead;
  }
  std::string out;
  out.reserve(item_bytes + kTitle.size() + kPlan.size() + 1024);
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

  // The items are in section order; the first heading follows a statistics row, which ends
  // in a single line feed, the others an item or a heading, which end in a blank line.
  auto item = model.items.begin();
  for (const PriorityNames& section : kPriorityNames) {
    if (section.priority == Priority::High) out.append("\n");
    out.append("## ").append(section.text).append("优先级TODO项\n\n");
    for (; item != model.items.end() && item->priority == section.priority; ++item) {
      append_item(out, *item);
    }
  }
  out.append(kPlan);
  return out;
}

}  // namespace notesweep
