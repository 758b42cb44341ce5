//! Fixture: the event-sourcing gate and its renames.
let config = EventSourcingConfig::default();
let service = EnhancedEventSourcingService::new(config);
let both = EnhancedEventSourcingService::new(EventSourcingConfig::default());
let other = EnhancedEventSourcingService::with_store(store); // no trigger for buildmend
