//! Fixture: the event store gate and its two renames.
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-event-sourcing")]
use sqlx::postgres::PgPool;
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-event-sourcing")]
use serde_json::Value;
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-event-sourcing")]
use chrono::Utc;
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-event-sourcing")]
    let epoch = DateTime::from_timestamp(0, 0);
    let config = PostgresEventStoreBuilder::default(); // renamed without an attribute
    let store = PostgresEventStoreBuilder::default().build(config).await?;
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-event-sourcing")]
    let pool: sqlx::PgPool = PostgresEventStoreBuilder::default().build(PostgresEventStoreBuilder::default().build(c)).pool;
    let both = PostgresEventStoreBuilder::with(PostgresEventStoreBuilder::default().build(c)); // only the first rule acts
#[cfg(feature = "enhanced-event-sourcing")] let at = chrono::Utc::now();
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-event-sourcing")]
fn prepare(&self) -> VmResult<sqlx::postgres::PgStatement> {
