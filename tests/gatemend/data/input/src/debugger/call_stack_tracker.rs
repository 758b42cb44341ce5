//! Fixture: the call-stack gate, tab indentation kept.
impl Default for CallStackTracker {
	fn default() -> Self {
		Self::new(CallStackConfig::default(), 0)
	}
}
