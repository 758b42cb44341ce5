//! Fixture: the call-stack gate, tab indentation kept.
impl Default for CallStackTracker {
	fn default() -> Self {
#[cfg(feature = "enhanced-debugging")]
#[cfg(feature = "enhanced-debugging")]
		Self::new(CallStackConfig::default(), 0)
	}
}
