//! Fixture: every placeholder of the optimizer.
    pub fn tune(&mut self) {
        if let Some(stats) = self.stats.clone() {
            // TODO: 实现缓存配置调整
            let kept_before = 1;
            // TODO: 实现缓存大小调整
            let kept_after = 2;
            // TODO: 实现热点代码预取
            // TODO: 实现分配策略调整
            // TODO: 实现重命名优化
            // TODO: 实现调度策略调整
            // TODO: 实现依赖优化
            // TODO: 实现缓存配置调整 and TODO: 实现缓存大小调整: the first rule decides
            // TODO: 实现缓存大小调整 and TODO: 实现热点代码预取: removed
        }
    }
    // TODO: 实现寄存器重命名算法
        // TODO: 实现指令重排序算法
        // TODO: 实现激进优化策略
	// TODO: 实现保守优化策略
        // todo: 实现保守优化策略 (lower case: kept)
