//! Fixture: CRLF line endings and no final line feed.
let config = EventSourcingConfig::default();
let service = EnhancedEventSourcingService::new(config);
let other = EnhancedEventSourcingService::with_store(store); // any associated item
let both = EnhancedEventSourcingService::new(EventSourcingConfig::default());
let plain = EventSourcingConfig { batch_size: 1 }; // no path, no trigger
let lone = 1;// a lone carriage return stays
    #[cfg(feature = "enhanced-event-sourcing")] let c = EventSourcingConfig::default();