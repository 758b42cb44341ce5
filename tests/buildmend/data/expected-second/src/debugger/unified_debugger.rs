//! Fixture: the five qualified paths.
use crate::debugger::enhanced_breakpoints::BreakpointBuilder;
use crate::debugger::call_stack_tracker::CallStackBuilder;
use crate::debugger::symbol_table::SymbolTableBuilder;
use crate::debugger::enhanced_breakpoints::BreakpointStats;
use crate::debugger::call_stack_tracker::CallStackStats;
    pair: (crate::debugger::call_stack_tracker::CallStackBuilder, crate::debugger::enhanced_breakpoints::BreakpointBuilder),
