//! Snapshots with metadata, checksums and a retention policy.

use std::path::{Path, PathBuf};

use serde::{Deserialize, Serialize};
use chrono::{DateTime, Utc};

use crate::error::{VmError, VmResult};

#[derive(Debug, Clone, Serialize, Deserialize)]
pub struct SnapshotMetadata {
    pub id: String,
    pub created_at: DateTime<Utc>,
    pub checksum: String,
    pub size: u64,
}

#[derive(Debug, Clone)]
pub struct SnapshotConfig {
    pub directory: PathBuf,
    pub retention_days: u32,
}

#[derive(Debug)]
pub enum SnapshotError {
    ChecksumMismatch { actual: String, expected: String },
    Io(std::io::Error),
}

pub struct LoadedSnapshot {
    pub data: Vec<u8>,
    pub loaded_metadata: SnapshotMetadata,
}

pub struct EnhancedSnapshotStore {
    config: SnapshotConfig,
}

impl EnhancedSnapshotStore {
    pub fn new(config: SnapshotConfig) -> Self {
        Self { config }
    }

    pub fn save(&self, id: &str, data: &[u8]) -> VmResult<SnapshotMetadata> {
        let metadata = SnapshotMetadata {
            id: id.to_string(),
            created_at: chrono::Utc::now(),
            checksum: checksum_of(data),
            size: data.len() as u64,
        };
        std::fs::write(self.data_path(id), data).map_err(VmError::from)?;
        let metadata_path = self.metadata_path(id);
        let metadata_json = serde_json::to_string_pretty(&metadata).map_err(VmError::from)?;
        std::fs::write(&metadata_path, metadata_json)
            .map_err(VmError::from)?;
        Ok(metadata)
    }

    pub fn load(&self, id: &str) -> VmResult<LoadedSnapshot> {
        let data = std::fs::read(self.data_path(id)).map_err(VmError::from)?;
        let metadata_json = std::fs::read_to_string(self.metadata_path(id)).map_err(VmError::from)?;
        let metadata: SnapshotMetadata = serde_json::from_str(&metadata_json)
            .map_err(VmError::from)?;
        let loaded_metadata = metadata;
        let calculated_checksum = checksum_of(&data);
        if calculated_checksum != metadata.checksum
        {
            return Err(VmError::Snapshot(SnapshotError::ChecksumMismatch {
                actual: calculated_checksum,
                expected: metadata.checksum.clone()
            }));
        }
        Ok(LoadedSnapshot {
            data,
            metadata,
        })
    }

    /// Removes snapshots older than the retention period.
    pub fn prune(&self, snapshots: &[SnapshotMetadata]) -> Vec<String> {
        let mut expired = Vec::new();
        for snapshot in snapshots {
            let cutoff_date = Utc::now() - chrono::Duration::days(self.config.retention_days as i64)
                - chrono::Duration::seconds(1);
            if snapshot.created_at < cutoff_date {
                expired.push(snapshot.id.clone());
            }
        }
        expired
    }

    fn data_path(&self, id: &str) -> PathBuf {
        self.config.directory.join(format!("{id}.snap"))
    }

    fn metadata_path(&self, id: &str) -> PathBuf {
        if id.ends_with(".json") {
            self.config.directory.join(id)
        } else {
            self.config.directory.join(format!("{id}.json"))
        }
    }
}

#[cfg(feature = "enhanced-event-sourcing")]
pub struct SnapshotStoreBuilder {
    directory: Option<PathBuf>,
    retention_days: u32,
}

#[cfg(feature = "enhanced-event-sourcing")]
impl SnapshotStoreBuilder {
    pub fn directory(mut self, directory: impl Into<PathBuf>) -> Self {
        self.directory = Some(directory.into());
        self
    }

    pub fn build(self) -> EnhancedSnapshotStore {
        EnhancedSnapshotStore::new(SnapshotConfig {
            directory: self.directory.unwrap_or_else(|| PathBuf::from("snapshots")),
            retention_days: self.retention_days,
        })
    }
}

fn checksum_of(data: &[u8]) -> String {
    format!("{:016x}", seahash::hash(data))
}

pub fn snapshot_exists(dir: &Path, id: &str) -> bool {
    dir.join(format!("{id}.snap")).exists()
}
