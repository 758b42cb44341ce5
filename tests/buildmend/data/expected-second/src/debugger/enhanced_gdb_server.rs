//! Fixture: the variable value path.
use crate::debugger::call_stack_tracker::VariableValue;
fn encode(v: &crate::debugger::call_stack_tracker::VariableValue) -> String { todo!() }
