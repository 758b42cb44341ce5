//! Conditional breakpoints and breakpoint groups.

use std::collections::HashMap;

use crate::debugger::breakpoint::{Breakpoint, BreakpointManager, BreakpointType};

#[derive(Debug, Clone, PartialEq)]
pub enum BreakpointCondition {
    Always,
    HitCount(u64),
    RegisterEquals { register: u8, value: u64 },
}

#[derive(Debug, Clone, Default)]
pub struct BreakpointConfig {
    pub condition: Option<BreakpointCondition>,
    pub temporary: bool,
}

#[derive(Debug, Default)]
pub struct BreakpointStatistics {
    pub hits: HashMap<u32, u64>,
}

pub struct BreakpointGroup {
    pub name: String,
    pub members: Vec<u32>,
}

impl Breakpoint {
    pub fn software(id: u32, address: u64) -> Self {
        Self { id, address, kind: BreakpointType::Software, enabled: true }
    }

    pub fn should_stop(&self, condition: &BreakpointCondition, hits: u64) -> bool {
        match condition {
            BreakpointCondition::Always => self.enabled,
            BreakpointCondition::HitCount(n) => self.enabled && hits >= *n,
            BreakpointCondition::RegisterEquals { .. } => self.enabled,
        }
    }
}

impl BreakpointGroup {
    pub fn new(name: &str) -> Self {
        Self { name: name.to_string(), members: Vec::new() }
    }
}

impl Default for BreakpointManager {
    fn default() -> Self {
        Self { breakpoints: Vec::new(), next_id: 1 }
    }
}

pub fn default_condition() -> BreakpointCondition {
    BreakpointCondition::Always
}
