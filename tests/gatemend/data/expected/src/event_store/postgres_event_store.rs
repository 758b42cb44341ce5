//! Fixture: every trigger of the event store gate.
use std::sync::Arc;
#[cfg(feature = "enhanced-event-sourcing")]
use sqlx::postgres::PgPool;
#[cfg(feature = "enhanced-event-sourcing")]
use serde_json::Value;
#[cfg(feature = "enhanced-event-sourcing")]
use chrono::Utc;
#[cfg(feature = "enhanced-event-sourcing")]
        let pool = sqlx::PgPool::connect(&url).await?;
#[cfg(feature = "enhanced-event-sourcing")]
    let at: chrono::DateTime<Utc> = sqlx::query_scalar("SELECT now()").fetch_one(&pool).await?; // two triggers, one attribute
    let when = DateTime::parse_from_rfc3339(text); // DateTime:: alone is no trigger here
#[cfg(feature = "enhanced-event-sourcing")] use chrono::Duration; // exempt: starts with its own attribute
 	#[cfg(feature = "enhanced-event-sourcing")]sqlx::query("SELECT 1"); // exempt after Unicode white space
#[cfg(feature = "enhanced-event-sourcing")]
    let v = 1; #[cfg(feature = "enhanced-event-sourcing")] serde_json::json!({}); // attribute later in the line is no exemption
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-debugging")] use sqlx::Row; // the other feature's attribute exempts nothing
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-event-sourcing")]
use serde_json::Map; // the attribute above does not stop the gate
#[cfg(feature = "enhanced-event-sourcing")]
// sqlx:: in a comment is a trigger too
#[cfg(feature = "enhanced-event-sourcing")]
let s = "serde_json::"; // and in a string
fn plain() {}

