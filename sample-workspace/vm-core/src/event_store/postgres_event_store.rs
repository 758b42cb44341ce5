//! Event store on PostgreSQL: events are appended in batches and read back in order.

use std::sync::Arc;
use std::time::Duration;

use sqlx::postgres::{PgPool, PgPoolOptions};
use sqlx::Row;
use serde_json::Value;
use chrono::{DateTime, Utc};

use crate::error::{VmError, VmResult};
use crate::event_sourcing::{EventMetadata, StoredEvent};

/// Connection settings for the event store.
#[derive(Debug, Clone)]
pub struct PostgresEventStoreConfig {
    pub database_url: String,
    pub max_connections: u32,
    pub connect_timeout: Duration,
    pub compress_payloads: bool,
}

impl Default for PostgresEventStoreConfig {
    fn default() -> Self {
        Self {
            database_url: "postgres://localhost/vm_events".to_string(),
            max_connections: 8,
            connect_timeout: Duration::from_secs(5),
            compress_payloads: true,
        }
    }
}

pub struct PostgresEventStore {
    pool: Arc<PgPool>,
    config: PostgresEventStoreConfig,
}

impl PostgresEventStore {
    pub async fn new(config: PostgresEventStoreConfig) -> VmResult<Self> {
        let pool = PgPoolOptions::new()
            .max_connections(config.max_connections)
            .acquire_timeout(config.connect_timeout)
            .connect(&config.database_url)
            .await
            .map_err(|e| VmError::Storage(e.to_string()))?;
        Ok(Self { pool: Arc::new(pool), config })
    }

    /// Opens a store with the default settings.
    pub async fn open_default() -> VmResult<Self> {
        let config = PostgresEventStoreConfig::default();
        PostgresEventStore::new(config).await
    }

    pub async fn append(&self, event: &StoredEvent) -> VmResult<()> {
        let compressed_data = self.encode_payload(&event.payload)?;
        sqlx::query("INSERT INTO events (stream_id, sequence, payload, metadata, recorded_at) VALUES ($1, $2, $3, $4, $5)")
            .bind(&event.stream_id)
            .bind(event.sequence as i64)
            .bind(compressed_data)
            .bind(serde_json::to_value(&event.metadata).unwrap_or(serde_json::Value::Null))
            .bind(event.recorded_at)
            .execute(self.pool.as_ref())
            .await
            .map_err(|e| VmError::Storage(e.to_string()))?;
        Ok(())
    }

    pub async fn load_since(&self, stream_id: &str, since: DateTime<Utc>) -> VmResult<Vec<StoredEvent>> {
        let rows = sqlx::query("SELECT sequence, payload, metadata, recorded_at FROM events WHERE stream_id = $1 AND recorded_at >= $2 ORDER BY sequence")
            .bind(stream_id)
            .bind(since)
            .fetch_all(self.pool.as_ref())
            .await
            .map_err(|e| VmError::Storage(e.to_string()))?;
        let mut events = Vec::with_capacity(rows.len());
        for row in rows {
            let metadata: Value = row.get("metadata");
            events.push(StoredEvent {
                stream_id: stream_id.to_string(),
                sequence: row.get::<i64, _>("sequence") as u64,
                payload: self.decode_payload(row.get("payload"))?,
                metadata: serde_json::from_value::<EventMetadata>(metadata).unwrap_or_default(),
                recorded_at: row.get("recorded_at"),
            });
        }
        Ok(events)
    }

    pub fn epoch() -> DateTime<Utc> {
        DateTime::<Utc>::from_timestamp(0, 0).unwrap_or_else(Utc::now)
    }

    fn prepare_insert(&self) -> VmResult<sqlx::postgres::PgStatement> {
        Err(VmError::Storage("statements are prepared by the pool".to_string()))
    }

    fn encode_payload(&self, payload: &[u8]) -> VmResult<Vec<u8>> {
        if self.config.compress_payloads {
            Ok(lz4_flex::compress_prepend_size(payload))
        } else {
            Ok(payload.to_vec())
        }
    }

    fn decode_payload(&self, data: Vec<u8>) -> VmResult<Vec<u8>> {
        if self.config.compress_payloads {
            lz4_flex::decompress_size_prepended(&data).map_err(|e| VmError::Storage(e.to_string()))
        } else {
            Ok(data)
        }
    }
}
