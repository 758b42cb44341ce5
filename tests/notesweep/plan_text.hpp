#pragma once

// The implementation plan that ends every Markdown report.

#include <string_view>

namespace testing_support {

inline constexpr std::string_view kReportPlan =
    "## 实施计划\n\n"
    "### 第一阶段：高优先级项（1-2周）\n\n"
    "1. 解决所有安全相关的TODO项\n2. 修复关键Bug\n3. 实现核心功能\n\n"
    "### 第二阶段：中优先级项（2-4周）\n\n"
    "1. 优化性能问题\n2. 实现次要功能\n3. 重构关键代码\n\n"
    "### 第三阶段：低优先级项（4-8周）\n\n"
    "1. 完善文档\n2. 添加测试\n3. 代码清理和重构\n\n";

}  // namespace testing_support
