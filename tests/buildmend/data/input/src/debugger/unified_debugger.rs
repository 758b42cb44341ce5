//! Fixture: the five qualified paths.
use crate::debugger::enhanced_breakpoints::BreakpointConfig;
use crate::debugger::call_stack_tracker::CallStackConfig;
use crate::debugger::symbol_table::SymbolTableConfig;
use crate::debugger::enhanced_breakpoints::BreakpointStatistics;
use crate::debugger::call_stack_tracker::CallStackStatistics;
    pair: (crate::debugger::call_stack_tracker::CallStackConfig, crate::debugger::enhanced_breakpoints::BreakpointConfig),
