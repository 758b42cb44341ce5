//! One debugger front-end over breakpoints, call stacks and symbols.

use crate::debugger::enhanced_breakpoints::BreakpointConfig;
use crate::debugger::call_stack_tracker::CallStackConfig;
use crate::debugger::symbol_table::SymbolTableConfig;
use crate::debugger::enhanced_breakpoints::BreakpointStatistics;
use crate::debugger::call_stack_tracker::CallStackStatistics;

pub struct UnifiedDebuggerConfig {
    pub breakpoints: crate::debugger::enhanced_breakpoints::BreakpointConfig,
    pub call_stack: crate::debugger::call_stack_tracker::CallStackConfig,
    pub symbols: crate::debugger::symbol_table::SymbolTableConfig,
}

#[derive(Debug, Default)]
pub struct DebuggerStatistics {
    pub breakpoints: crate::debugger::enhanced_breakpoints::BreakpointStatistics,
    pub call_stack: crate::debugger::call_stack_tracker::CallStackStatistics,
}

pub struct UnifiedDebugger {
    config: UnifiedDebuggerConfig,
    statistics: DebuggerStatistics,
}

impl UnifiedDebugger {
    pub fn new(config: UnifiedDebuggerConfig) -> Self {
        Self { config, statistics: DebuggerStatistics::default() }
    }

    pub fn statistics(&self) -> &DebuggerStatistics {
        &self.statistics
    }

    pub fn max_stack_depth(&self) -> usize {
        self.config.call_stack.max_depth
    }
}
