//! Fixture: the thread import.
use std::thread::{self, ThreadId};
    pub use std::thread::{self, ThreadId}; // replaced whole
use std::thread::{self, ThreadId, JoinHandle};
