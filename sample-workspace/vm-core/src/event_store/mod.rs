//! Durable storage for the events of the event-sourcing layer.

#[cfg(feature = "enhanced-event-sourcing")]
pub mod postgres_event_store;
