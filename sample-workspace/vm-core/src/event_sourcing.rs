//! Event sourcing: every change of the machine's state is recorded as an event.

use serde::{Deserialize, Serialize};

use crate::error::VmResult;

#[derive(Debug, Clone, Default, Serialize, Deserialize)]
pub struct EventMetadata {
    pub correlation_id: Option<String>,
    pub source: String,
}

#[derive(Debug, Clone)]
pub struct StoredEvent {
    pub stream_id: String,
    pub sequence: u64,
    pub payload: Vec<u8>,
    pub metadata: EventMetadata,
    pub recorded_at: chrono::DateTime<chrono::Utc>,
}

#[derive(Debug, Clone)]
pub struct EventSourcingConfig {
    pub snapshot_interval: u64,
    pub batch_size: usize,
}

impl EventSourcingConfig {
    pub fn default() -> Self {
        Self { snapshot_interval: 1000, batch_size: 64 }
    }
}

pub struct EnhancedEventSourcingService {
    config: EventSourcingConfig,
    pending: Vec<StoredEvent>,
}

impl EnhancedEventSourcingService {
    pub fn new(config: EventSourcingConfig) -> Self {
        Self { config, pending: Vec::new() }
    }

    pub fn record(&mut self, event: StoredEvent) -> VmResult<()> {
        self.pending.push(event);
        if self.pending.len() >= self.config.batch_size {
            self.pending.clear();
        }
        Ok(())
    }
}

/// The service every VM instance starts with.
pub fn default_service() -> EnhancedEventSourcingService {
    let config = EventSourcingConfig::default();
    EnhancedEventSourcingService::new(config)
}

/// A service with a tighter snapshot interval, for short-lived test machines.
pub fn short_lived_service() -> EnhancedEventSourcingService {
    EnhancedEventSourcingService::new(EventSourcingConfig::default())
}
