//! Fixture: every statement the snapshot repair corrects.
#[cfg(feature = "enhanced-event-sourcing")]
use serde_json::to_string;
#[cfg(feature = "enhanced-event-sourcing")]
use chrono::Utc;
#[cfg(feature = "enhanced-event-sourcing")]
        let metadata_json = serde_json::to_string_pretty(&metadata)?;
        std::fs::write(&metadata_path, &metadata_json)
#[cfg(feature = "enhanced-event-sourcing")]
        let metadata: SnapshotMetadata = serde_json::from_str(&metadata_json)
        if calculated_checksum != loaded_metadata.checksum
                expected: loaded_metadata.checksum.clone()
            loaded_metadata,
            loaded_metadata,
            metadata, // with a comment it stays
#[cfg(feature = "enhanced-event-sourcing")]
            #[cfg(feature = "enhanced-event-sourcing")]            let cutoff_date = Utc::now() - chrono::Duration::days(self.config.retention_days as i64)
            #[cfg(feature = "enhanced-event-sourcing")]            let cutoff_date = Utc::now() - chrono::Duration::days(self.config.retention_days as i64)
