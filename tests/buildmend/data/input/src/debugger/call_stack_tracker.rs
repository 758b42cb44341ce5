//! Fixture: CRLF line endings become line feeds.
impl Default for CallStackTracker {
    fn default() -> Self {
        Self::new(CallStackConfig::default(), 0)
    }
}
let a = CallStackConfig::new(); let b = CallStackConfig::new();
