//! Glue between the debugger and the execution engine.

use crate::vcpu::VcpuStateContainer;

pub struct DebugSession {
    pub vcpu_states: Vec<VcpuStateContainer>,
    pub paused: bool,
}

impl DebugSession {
    pub fn new() -> Self {
        Self { vcpu_states: Vec::new(), paused: false }
    }

    /// Records the state of a vCPU when it stops at a breakpoint.
    pub fn capture(&mut self, state: VcpuStateContainer) {
        self.vcpu_states.push(state);
    }

    pub fn latest(&self) -> Option<&VcpuStateContainer> {
        self.vcpu_states.last()
    }
}
