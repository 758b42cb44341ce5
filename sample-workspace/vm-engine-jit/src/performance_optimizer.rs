//! Adaptive tuning of the JIT from statistics collected while guest code runs.

use std::collections::HashMap;

use crate::ir::IRBlock;
use crate::VmError;

#[derive(Debug, Clone, Default)]
pub struct RuntimeStats {
    pub spatial_locality: f64,
    pub temporal_locality: f64,
    pub register_pressure: f64,
    pub dependency_chain_length: usize,
    pub memory_intensive: bool,
    pub compute_intensive: bool,
}

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum AllocationStrategy {
    Balanced,
    Aggressive,
    SpillHeavy,
}

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum SchedulingStrategy {
    InOrder,
    MemoryOptimized,
    ComputeOptimized,
}

pub struct PerformanceOptimizer {
    stats: Option<RuntimeStats>,
    allocation: AllocationStrategy,
    scheduling: SchedulingStrategy,
    physical_regs: Vec<u8>,
}

impl PerformanceOptimizer {
    pub fn new(physical_regs: Vec<u8>) -> Self {
        Self {
            stats: None,
            allocation: AllocationStrategy::Balanced,
            scheduling: SchedulingStrategy::InOrder,
            physical_regs,
        }
    }

    pub fn tune_cache(&mut self) {
        if let Some(stats) = self.stats.clone() {
            // TODO: 实现缓存配置调整
            // TODO: 实现缓存大小调整
        }
    }

    pub fn tune_prefetch(&mut self) {
        if let Some(stats) = self.stats.clone() {
            // TODO: 实现热点代码预取
        }
    }

    pub fn tune_register_allocation(&mut self) {
        if let Some(stats) = self.stats.clone() {
            // TODO: 实现分配策略调整
            // TODO: 实现重命名优化
        }
    }

    pub fn tune_scheduling(&mut self) {
        if let Some(stats) = self.stats.clone() {
            // TODO: 实现调度策略调整
            // TODO: 实现依赖优化
        }
    }

    fn set_allocation_strategy(&mut self, strategy: AllocationStrategy) {
        self.allocation = strategy;
    }

    fn set_scheduling_strategy(&mut self, strategy: SchedulingStrategy) {
        self.scheduling = strategy;
    }
}

pub mod passes {
    use super::*;

    impl PerformanceOptimizer {
        // TODO: 实现寄存器重命名算法

        // TODO: 实现指令重排序算法

        // TODO: 实现激进优化策略

        // TODO: 实现保守优化策略
    }
}
