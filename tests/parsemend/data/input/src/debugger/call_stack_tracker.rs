//! Fixture: every occurrence of the gated call gains a semicolon.
impl Default for crate::debugger::call_stack_tracker::CallStackTracker {
    fn default() -> Self {
#[cfg(feature = "enhanced-debugging")]
        Self::new(CallStackBuilder::default(), 0)
    }
}
    let a = 1; #[cfg(feature = "enhanced-debugging")]
        Self::new(CallStackBuilder::default(), 0) // what precedes the attribute does not matter
#[cfg(feature = "enhanced-debugging")]
        Self::new(CallStackBuilder::default(), 0);
#[cfg(feature = "enhanced-debugging")]
        Self::new(CallStackBuilder::default(), 0) // CRLF after the attribute: no match
#[cfg(feature = "enhanced-debugging")]
    Self::new(CallStackBuilder::default(), 0) // four spaces: no match
#[cfg(feature = "enhanced-debugging")]
         Self::new(CallStackBuilder::default(), 0) // nine spaces: no match
#[cfg(feature = "enhanced-debugging")]         Self::new(CallStackBuilder::default(), 0) // on one line: no match
a lonecarriage return and no final line feed
#[cfg(feature = "enhanced-debugging")]
        Self::new(CallStackBuilder::default(), 0)