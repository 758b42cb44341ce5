//! Fixture: the event store gate and its two renames.
use sqlx::postgres::PgPool;
use serde_json::Value;
use chrono::Utc;
    let epoch = DateTime::from_timestamp(0, 0);
    let config = PostgresEventStoreConfig::default(); // renamed without an attribute
    let store = PostgresEventStore::new(config).await?;
    let pool: sqlx::PgPool = PostgresEventStore::new(PostgresEventStore::new(c)).pool;
    let both = PostgresEventStoreConfig::with(PostgresEventStore::new(c)); // only the first rule acts
#[cfg(feature = "enhanced-event-sourcing")] let at = chrono::Utc::now();
fn prepare(&self) -> VmResult<sqlx::postgres::PgStatement> {
