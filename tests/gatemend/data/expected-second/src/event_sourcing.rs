//! Fixture: CRLF line endings and no final line feed.
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-event-sourcing")]
let config = EventSourcingConfig::default();
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-event-sourcing")]
let service = EnhancedEventSourcingService::new(config);
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-event-sourcing")]
let other = EnhancedEventSourcingService::with_store(store); // any associated item
#[cfg(feature = "enhanced-event-sourcing")]
#[cfg(feature = "enhanced-event-sourcing")]
let both = EnhancedEventSourcingService::new(EventSourcingConfig::default());
let plain = EventSourcingConfig { batch_size: 1 }; // no path, no trigger
let lone = 1;// a lone carriage return stays
    #[cfg(feature = "enhanced-event-sourcing")] let c = EventSourcingConfig::default();
