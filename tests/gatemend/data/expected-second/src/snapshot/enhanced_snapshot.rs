//! Fixture: the snapshot gate has one trigger.
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-event-sourcing")]
use serde_json::to_string;
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-debugging")] let json = serde_json::to_value(&metadata)?;
let cutoff = chrono::Utc::now(); // chrono:: is no trigger here
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-event-sourcing")]
let metadata: SnapshotMetadata = serde_json::from_str(&metadata_json)
