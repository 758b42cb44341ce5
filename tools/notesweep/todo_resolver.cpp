#include <algorithm>
#include <string_view>

#include "common/entry.hpp"
#include "common/fs.hpp"
#include "notesweep.hpp"
#include "tally.hpp"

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

void render(const Tally& tally, std::string& out) {
  for (const KeyCount& row : tally.rows()) {
    if (row.count == 0) continue;
    out.append("- ").append(row.key).append(": ").append(std::to_string(row.count)).append("\n");
  }
}

// A record's rows in the priority and category tallies, rather than two strings a record:
// the classifier gives three priorities and nine categories.
struct Judged {
  std::uint8_t priority;
  std::uint8_t category;
};

void append_item(std::string& out, const TodoInfo& todo, std::string_view priority,
                 std::string_view category, const TodoClassifier& classifier) {
  out.append("### ").append(todo.todo_type).append(": ").append(todo.file_path);
  out.append(":").append(std::to_string(todo.line_number)).append("\n\n");
  out.append("**内容**: ").append(todo.content).append("\n\n");
  out.append("**建议解决方案**: ");
  out.append(classifier.generate_solution(todo, priority, category));
  out.append("\n\n");
}

}  // namespace

FsResult<void> TodoResolver::scan_todos(const std::string& root,
                                        void (*progress)(std::string_view)) {
  progress("扫描TODO项...\n");
  auto found = TodoScanner().scan_directory(root);
  if (!found) return std::unexpected(found.error());
  todos_ = std::move(*found);
  progress("找到 " + std::to_string(todos_.size()) + " 个TODO项\n");
  return {};
}

std::string TodoResolver::generate_report() const {
  const TodoClassifier classifier;
  std::vector<Judged> judged;
  judged.reserve(todos_.size());
  Tally types(kMarkerTypes);
  Tally priorities(kPriorities);
  Tally categories(kCategories);
  std::size_t item_bytes = 0;
  for (const TodoInfo& todo : todos_) {
    const auto [priority, category] = classifier.classify(todo);
    types.add(todo.todo_type);
    judged.push_back({static_cast<std::uint8_t>(priorities.add(priority)),
                      static_cast<std::uint8_t>(categories.add(category))});
    item_bytes += todo.todo_type.size() + todo.file_path.size() + todo.content.size() + 200;
  }

  std::string out;
  out.reserve(item_bytes + 1024);
  out.append(kTitle);
  out.append("## 统计信息\n\n### 按标记类型统计\n\n");
  render(types, out);
  out.append("\n### 按优先级统计\n\n");
  render(priorities, out);
  out.append("\n### 按类别统计\n\n");
  render(categories, out);

  constexpr std::string_view kSections[][2] = {
      {"\n## 高优先级TODO项\n\n", "高"},
      {"## 中优先级TODO项\n\n", "中"},
      {"## 低优先级TODO项\n\n", "低"},
  };
  for (const auto& [heading, priority] : kSections) {
    out.append(heading);
    const std::size_t row = priorities.find(priority);
    for (std::size_t i = 0; i < todos_.size(); ++i) {
      if (judged[i].priority != row) continue;
      append_item(out, todos_[i], priority, categories.key(judged[i].category), classifier);
    }
  }
  out.append(kPlan);
  return out;
}

FsResult<void> TodoResolver::save_report(const std::string& path) const {
  return common::write_file(path, generate_report());
}

}  // namespace notesweep
