//! Fixture: implementation headers and the breakpoint gate.
impl crate::debugger::breakpoint::Breakpoint {
impl crate::debugger::breakpoint::Breakpoint {
impl Breakpoint { // with a comment it stays
impl crate::debugger::breakpoint::BreakpointType {
impl Default for crate::debugger::breakpoint::BreakpointManager {
#[cfg(feature = "enhanced-debugging")]
#[cfg(feature = "enhanced-debugging")]
            BreakpointCondition::Always => true,
#[cfg(feature = "enhanced-debugging")] BreakpointCondition::Never => false,
