//! Snapshots of the virtual machine's state.

#[cfg(feature = "enhanced-event-sourcing")]
pub mod enhanced_snapshot;
