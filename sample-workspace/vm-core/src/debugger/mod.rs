//! The debugger: breakpoints, call stacks, symbols and the GDB remote protocol.

pub mod breakpoint;
pub mod call_stack_tracker;
pub mod enhanced_breakpoints;
pub mod enhanced_gdb_server;
pub mod integration;
pub mod multi_thread_debug;
pub mod symbol_table;
pub mod unified_debugger;
