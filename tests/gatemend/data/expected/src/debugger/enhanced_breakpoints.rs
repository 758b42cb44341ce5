//! Fixture: the breakpoint gate.
match condition {
#[cfg(feature = "enhanced-debugging")]
            BreakpointCondition::Always => true,
#[cfg(feature = "enhanced-debugging")]
            BreakpointCondition::HitCount(n) => hits >= n,
}
#[cfg(feature = "enhanced-debugging")] BreakpointCondition::Never => false,
#[cfg(feature = "enhanced-debugging")]
#[cfg(feature = "enhanced-event-sourcing")] BreakpointCondition::Never => false,
let c = breakpointcondition::always(); // case-sensitive: no trigger
