//! Debugging of guests that run several vCPU threads.

use std::collections::HashMap;
use std::thread::{self, ThreadId};

pub struct ThreadDebugState {
    pub stopped: bool,
    pub last_pc: u64,
}

pub struct MultiThreadDebugger {
    threads: HashMap<ThreadId, ThreadDebugState>,
}

impl MultiThreadDebugger {
    pub fn new() -> Self {
        Self { threads: HashMap::new() }
    }

    pub fn register(&mut self, id: ThreadId) {
        self.threads.insert(id, ThreadDebugState { stopped: false, last_pc: 0 });
    }

    pub fn stop_all(&mut self) {
        for state in self.threads.values_mut() {
            state.stopped = true;
        }
    }

    pub fn stopped_count(&self) -> usize {
        self.threads.values().filter(|s| s.stopped).count()
    }
}
