//! Fixture: the thread import.
use std::thread::ThreadId;
use std::thread::ThreadId;
use std::thread::{self, ThreadId, JoinHandle};
