//! Fixture: the passage this repair looks for stays as it is.
impl EnhancedSnapshotStore {
    fn metadata_path(&self, id: &str) -> PathBuf {
        if id.ends_with(".json") {
            self.config.directory.join(id)
        }
    }
}

#[cfg(feature = "enhanced-event-sourcing")]
pub struct SnapshotStoreBuilder {
    retention_days: u32,
}
