//! Fixture: CRLF line endings become line feeds.
impl Default for crate::debugger::call_stack_tracker::CallStackTracker {
    fn default() -> Self {
#[cfg(feature = "enhanced-debugging")]
        Self::new(CallStackBuilder::default(), 0)
    }
}
#[cfg(feature = "enhanced-debugging")]
let a = CallStackBuilder::new(); let b = CallStackBuilder::new();
