//! Fixture: the event-sourcing gate and its renames.
#[cfg(feature = "enhanced-event-sourcing")]
let config = EventSourcingBuilder::default();
#[cfg(feature = "enhanced-event-sourcing")]
let service = EventSourcingBuilder::default().build(config);
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-event-sourcing")]
let both = EventSourcingBuilder::default().build(EventSourcingBuilder::default());
let other = EnhancedEventSourcingService::with_store(store); // no trigger for buildmend
