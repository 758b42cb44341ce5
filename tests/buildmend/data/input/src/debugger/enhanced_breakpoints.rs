//! Fixture: implementation headers and the breakpoint gate.
impl Breakpoint {
    impl Breakpoint {
impl Breakpoint { // with a comment it stays
impl BreakpointGroup {
impl Default for BreakpointManager {
            BreakpointCondition::Always => true,
#[cfg(feature = "enhanced-debugging")] BreakpointCondition::Never => false,
