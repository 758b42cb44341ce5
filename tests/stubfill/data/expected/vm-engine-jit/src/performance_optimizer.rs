//! Fixture: every placeholder of the optimizer.
    pub fn tune(&mut self) {
        if let Some(stats) = self.stats.clone() {
            // 根据局部性调整缓存策略
            if stats.spatial_locality < 0.5 {
                // 空间局部性差，增加预取窗口
                self.adjust_cache_prefetch_window(1.5);
            }
            
            if stats.temporal_locality < 0.3 {
                // 时间局部性差，调整缓存大小
                self.adjust_cache_size(0.8);
            }
            let kept_before = 1;
            let kept_after = 2;
            // 识别热点代码并预取
            if let Some(hotspots) = self.identify_hotspots(&stats) {
                for hotspot in hotspots {
                    self.prefetch_hot_code(hotspot);
                }
            }
            // 根据使用模式调整寄存器分配策略
            if stats.register_pressure > 0.8 {
                self.set_allocation_strategy(AllocationStrategy::SpillHeavy);
            } else if stats.register_pressure < 0.3 {
                self.set_allocation_strategy(AllocationStrategy::Aggressive);
            }
            // 根据依赖图优化寄存器重命名
            if stats.dependency_chain_length > 10 {
                self.enable_aggressive_renaming();
            }
            // 根据指令类型和依赖关系调整调度策略
            if stats.memory_intensive {
                self.set_scheduling_strategy(SchedulingStrategy::MemoryOptimized);
            } else if stats.compute_intensive {
                self.set_scheduling_strategy(SchedulingStrategy::ComputeOptimized);
            }
            // 优化指令依赖关系
            if stats.dependency_chain_length > 15 {
                self.enable_dependency_breaking();
            }
            // 根据局部性调整缓存策略
            if stats.spatial_locality < 0.5 {
                // 空间局部性差，增加预取窗口
                self.adjust_cache_prefetch_window(1.5);
            }
            
            if stats.temporal_locality < 0.3 {
                // 时间局部性差，调整缓存大小
                self.adjust_cache_size(0.8);
            }
        }
    }
        // 实现寄存器重命名算法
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
        }
        // 实现指令重排序算法
        pub fn reorder_instructions(&mut self, block: &mut IRBlock) -> Result<(), VmError> {
            // 构建依赖图
            let dependency_graph = self.build_dependency_graph(block)?;
            
            // 使用拓扑排序重排序指令
            let sorted_instructions = self.topological_sort(&dependency_graph)?;
            
            // 更新指令序列
            block.instructions = sorted_instructions;
            
            Ok(())
        }
        // 实现激进优化策略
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
        }
        // 实现保守优化策略
        pub fn apply_conservative_optimizations(&mut self, block: &mut IRBlock) -> Result<(), VmError> {
            // 只进行安全的优化
            self.eliminate_dead_code(block)?;
            
            // 简单的常量折叠
            self.fold_constants(block)?;
            
            Ok(())
        }
        // todo: 实现保守优化策略 (lower case: kept)
