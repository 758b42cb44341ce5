//! Fixture: the breakpoint gate.
match condition {
            BreakpointCondition::Always => true,
            BreakpointCondition::HitCount(n) => hits >= n,
}
#[cfg(feature = "enhanced-debugging")] BreakpointCondition::Never => false,
#[cfg(feature = "enhanced-event-sourcing")] BreakpointCondition::Never => false,
let c = breakpointcondition::always(); // case-sensitive: no trigger
