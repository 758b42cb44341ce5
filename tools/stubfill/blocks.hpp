#pragma once

#include <string_view>

namespace stubfill {

// The implementation blocks put in place of placeholder lines, byte for byte. Each ends
// without a line feed: the pass ends the last line.

// The framebuffer block of the display repair.
inline constexpr std::string_view kFramebufferBlock = R"block(        // 实现帧缓冲区渲染
        // 1. 转换像素格式 (ARGB, RGB等)
        // 2. 处理字节序
        // 3. 编码为PNG/JPEG以高效传输
        
        // 简单实现：假设输入为RGB格式
        let width = 1024; // 假设宽度
        let height = 768; // 假设高度
        let mut png_data = Vec::new();
        
        // 创建简单的PNG编码器
        let encoder = image::codecs::png::PngEncoder::new(&mut png_data);
        
        // 将原始数据转换为图像格式
        let img = image::ImageBuffer::from_raw(width, height, raw_data.to_vec())
            .ok_or("Failed to create image buffer".to_string())?;
        
        // 编码为PNG
        encoder.encode(&img, width, height, image::ColorType::Rgb8)?;
        
        Ok(png_data))block";

// The escape-sequence block of the display repair.
inline constexpr std::string_view kEscapeSequenceBlock = R"block(        // 实现ANSI转义序列解析
        // 处理颜色、光标位置等控制序列
        
        let mut result = Vec::new();
        let mut i = 0;
        
        while i < text.len() {
            if text.chars().nth(i) == Some('\x1b') {
                // 检测到转义序列
                if i + 1 < text.len() && text.chars().nth(i+1) == Some('[') {
                    // CSI序列
                    let seq_end = text[i..].find('m').unwrap_or(text.len());
                    let seq = &text[i..i+seq_end];
                    
                    // 解析颜色代码
                    if seq.contains("31m") {
                        result.push("<span style=\"color:red\">");
                    } else if seq.contains("32m") {
                        result.push("<span style=\"color:green\">");
                    } else if seq.contains("0m") {
                        result.push("</span>");
                    }
                    
                    i += seq_end;
                } else {
                    result.push(text.chars().nth(i).unwrap().to_string());
                    i += 1;
                }
            } else {
                result.push(text.chars().nth(i).unwrap().to_string());
                i += 1;
            }
        }
        
        Ok(result.join("")))block";

// Block 1: cache strategy from locality; holds the cache-size adjustment too.
inline constexpr std::string_view kCacheConfigBlock = R"block(            // 根据局部性调整缓存策略
            if stats.spatial_locality < 0.5 {
                // 空间局部性差，增加预取窗口
                self.adjust_cache_prefetch_window(1.5);
            }
            
            if stats.temporal_locality < 0.3 {
                // 时间局部性差，调整缓存大小
                self.adjust_cache_size(0.8);
            })block";

// Block 3: prefetch of hot code.
inline constexpr std::string_view kHotspotPrefetchBlock = R"block(            // 识别热点代码并预取
            if let Some(hotspots) = self.identify_hotspots(&stats) {
                for hotspot in hotspots {
                    self.prefetch_hot_code(hotspot);
                }
            })block";

// Block 4: register allocation strategy from pressure.
inline constexpr std::string_view kAllocationStrategyBlock =
    R"block(            // 根据使用模式调整寄存器分配策略
            if stats.register_pressure > 0.8 {
                self.set_allocation_strategy(AllocationStrategy::SpillHeavy);
            } else if stats.register_pressure < 0.3 {
                self.set_allocation_strategy(AllocationStrategy::Aggressive);
            })block";

// Block 5: aggressive renaming on long dependency chains.
inline constexpr std::string_view kRenamingBlock = R"block(            // 根据依赖图优化寄存器重命名
            if stats.dependency_chain_length > 10 {
                self.enable_aggressive_renaming();
            })block";

// Block 6: the register renaming method.
inline constexpr std::string_view kRenameRegistersBlock = R"block(        // 实现寄存器重命名算法
        pub fn rename_registers(&mut self, block: &mut IRBlock) -> Result<(), VmError> {
            let mut rename_map = HashMap::new();
            let mut next_virtual_reg = self.physical_regs.len();
            
            for instruction in &mut block.instructions {
                // 重命名源寄存器
                for src_reg in instruction.get_source_regs_mut() {
                    if !rename_map.contains_key(src_reg) {
                        rename_map.insert(*src_reg, next_virtual_reg);
                        next_virtual_reg += 1;
                    }
                    *src_reg = rename_map[src_reg];
                }
                
                // 重命名目标寄存器
                if let Some(dst_reg) = instruction.get_dest_reg_mut() {
                    rename_map.insert(*dst_reg, next_virtual_reg);
                    *dst_reg = next_virtual_reg;
                    next_virtual_reg += 1;
                }
            }
            
            Ok(())
        })block";

// Block 7: scheduling strategy from the kind of work.
inline constexpr std::string_view kSchedulingStrategyBlock =
    R"block(            // 根据指令类型和依赖关系调整调度策略
            if stats.memory_intensive {
                self.set_scheduling_strategy(SchedulingStrategy::MemoryOptimized);
            } else if stats.compute_intensive {
                self.set_scheduling_strategy(SchedulingStrategy::ComputeOptimized);
            })block";

// Block 8: dependency breaking.
inline constexpr std::string_view kDependencyBlock = R"block(            // 优化指令依赖关系
            if stats.dependency_chain_length > 15 {
                self.enable_dependency_breaking();
            })block";

// Block 9: the instruction reordering method.
inline constexpr std::string_view kReorderInstructionsBlock = R"block(        // 实现指令重排序算法
        pub fn reorder_instructions(&mut self, block: &mut IRBlock) -> Result<(), VmError> {
            // 构建依赖图
            let dependency_graph = self.build_dependency_graph(block)?;
            
            // 使用拓扑排序重排序指令
            let sorted_instructions = self.topological_sort(&dependency_graph)?;
            
            // 更新指令序列
            block.instructions = sorted_instructions;
            
            Ok(())
        })block";

// Block 10: the aggressive optimisation method.
inline constexpr std::string_view kAggressiveOptimizationsBlock =
    R"block(        // 实现激进优化策略
        pub fn apply_aggressive_optimizations(&mut self, block: &mut IRBlock) -> Result<(), VmError> {
            // 内联小函数
            self.inline_small_functions(block)?;
            
            // 循环展开
            self.unroll_loops(block, 4)?;
            
            // 常量传播
            self.propagate_constants(block)?;
            
            // 死代码消除
            self.eliminate_dead_code(block)?;
            
            Ok(())
        })block";

// Block 11: the conservative optimisation method.
inline constexpr std::string_view kConservativeOptimizationsBlock =
    R"block(        // 实现保守优化策略
        pub fn apply_conservative_optimizations(&mut self, block: &mut IRBlock) -> Result<(), VmError> {
            // 只进行安全的优化
            self.eliminate_dead_code(block)?;
            
            // 简单的常量折叠
            self.fold_constants(block)?;
            
            Ok(())
        })block";

}  // namespace stubfill
