//! Fixture: every statement the snapshot repair corrects.
use serde_json::to_string;
use chrono::Utc;
        let metadata_json = serde_json::to_string_pretty(&metadata)?;
  std::fs::write(&metadata_path, metadata_json)?; // the rest of the line is dropped
    let metadata: SnapshotMetadata = serde_json::from_str(&metadata_json)
        if calculated_checksum != metadata.checksum {
                expected: metadata.checksum.clone(),
            metadata,
metadata,	　
            metadata, // with a comment it stays
            let cutoff_date = Utc::now() - chrono::Duration::days(self.config.retention_days as i64);
#[cfg(feature = "enhanced-event-sourcing")]            let cutoff_date = Utc::now() - chrono::Duration::days(self.config.retention_days as i64)
