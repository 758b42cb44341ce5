/*
 * Pairs placeholder texts with the blocks that replace them and binds each rule table to one Rust
 * source file. The repair table feeds both the tool that main runs and the file list in the
 * command line's help, so a path is changed in one place.
 */
#include "blocks.hpp"
#include "stubfill.hpp"

namespace stubfill {

namespace {

// What --help says of the tool, from the directory it runs in.
constexpr std::string_view kRunFrom =
    "a crate directory beside vm-desktop and vm-engine-jit, such as tools/";
// The counts eleven and two are typed by hand; keep them equal to the rows of the two rule tables.
constexpr std::string_view kDescription =
    "Replaces TODO placeholder lines with fixed implementations: eleven in the JIT's "
    "performance optimizer, two in the desktop display module. A second run changes "
    "nothing.\n\nThe diff names the files relative to the parent directory, so apply it there.";

using common::LinePass;
using common::LineRule;
using Test = common::LineTest;
using Action = common::LineAction;

constexpr LineRule kOptimizerRules[] = {
    {Test::contains("TODO: 实现缓存配置调整"), Action::substitute(kCacheConfigBlock)},
    // The block above already adjusts the cache size.
    {Test::contains("TODO: 实现缓存大小调整"), Action::remove()},
    {Test::contains("TODO: 实现热点代码预取"), Action::substitute(kHotspotPrefetchBlock)},
    {Test::contains("TODO: 实现分配策略调整"), Action::substitute(kAllocationStrategyBlock)},
    {Test::contains("TODO: 实现重命名优化"), Action::substitute(kRenamingBlock)},
    {Test::contains("TODO: 实现寄存器重命名算法"), Action::substitute(kRenameRegistersBlock)},
    {Test::contains("TODO: 实现调度策略调整"), Action::substitute(kSchedulingStrategyBlock)},
    {Test::contains("TODO: 实现依赖优化"), Action::substitute(kDependencyBlock)},
    {Test::contains("TODO: 实现指令重排序算法"), Action::substitute(kReorderInstructionsBlock)},
    {Test::contains("TODO: 实现激进优化策略"), Action::substitute(kAggressiveOptimizationsBlock)},
    {Test::contains("TODO: 实现保守优化策略"), Action::substitute(kConservativeOptimizationsBlock)},
};

constexpr LineRule kDisplayRules[] = {
    {Test::contains("TODO: Implement framebuffer rendering"),
     Action::substitute(kFramebufferBlock)},
    {Test::contains("TODO: Implement ANSI escape sequence parsing"),
     Action::substitute(kEscapeSequenceBlock)},
};

// Paths are relative to the working directory, hence the leading `../` to reach the sibling
// crates.
constexpr common::Repair kRepairs[] = {
    {
        .path = "../vm-engine-jit/src/performance_optimizer.rs",
        .start_message = "修复vm-engine-jit中的性能优化TODO项...\n",
        .done_message = "已修复vm-engine-jit中的性能优化TODO项\n",
        .change = LinePass{.rules = kOptimizerRules},
    },
    {
        .path = "../vm-desktop/src/display.rs",
        .start_message = "修复vm-desktop中的显示TODO项...\n",
        .done_message = "已修复vm-desktop中的显示TODO项\n",
        .change = LinePass{.rules = kDisplayRules},
    },
};

}  // namespace

// `diff_root` matches the `../` that starts each path: `../vm-desktop/src/display.rs` is named
// `vm-desktop/src/display.rs` in the diff, which therefore applies from the parent directory.
const common::RepairTool kTool{
    .banner = "开始解决关键TODO项...\n",
    .completion = "关键TODO项解决完成！\n",
    .repairs = kRepairs,
    .diff_root = "../",
};

const common::cli::Tool kCommandLine = common::cli::preview_tool(
    "stubfill", kRunFrom, common::kRewrittenFiles<kRepairs>, kDescription);

}  // namespace stubfill
