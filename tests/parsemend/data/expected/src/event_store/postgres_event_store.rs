//! Fixture: the passages this repair looks for stay as they are.
    fn prepare_insert(&self) -> VmResult<sqlx::postgres::PgStatement> {
        sqlx::query(INSERT)
#[cfg(feature = "enhanced-event-sourcing")]
            .bind(compressed_data)
            #[cfg(feature = "enhanced-event-sourcing")]
            .bind(serde_json::to_value(&event.metadata).unwrap_or(serde_json::Value::Null))
    }