//! Fixture: the variable value path.
use super::call_stack_tracker::VariableValue;
fn encode(v: &super::call_stack_tracker::VariableValue) -> String { todo!() }
