//! The breakpoint types shared by the debugger front-ends.

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum BreakpointType {
    Software,
    Hardware,
    Watch,
}

#[derive(Debug, Clone)]
pub struct Breakpoint {
    pub id: u32,
    pub address: u64,
    pub kind: BreakpointType,
    pub enabled: bool,
}

#[derive(Debug, Default)]
pub struct BreakpointManager {
    pub breakpoints: Vec<Breakpoint>,
    pub next_id: u32,
}
