//! Tracks the guest's call stack from call and return instructions.

#[derive(Debug, Clone)]
pub enum VariableValue {
    Integer(i64),
    Pointer(u64),
    Bytes(Vec<u8>),
}

#[derive(Debug, Clone)]
pub struct CallStackConfig {
    pub max_depth: usize,
    pub capture_locals: bool,
}

impl CallStackConfig {
    pub fn default() -> Self {
        Self { max_depth: 256, capture_locals: false }
    }
}

#[derive(Debug, Default)]
pub struct CallStackStatistics {
    pub calls: u64,
    pub returns: u64,
}

#[derive(Debug, Clone)]
pub struct StackFrame {
    pub return_address: u64,
    pub function: Option<String>,
}

pub struct CallStackTracker {
    config: CallStackConfig,
    frames: Vec<StackFrame>,
    thread_id: u32,
}

impl CallStackTracker {
    pub fn new(config: CallStackConfig, thread_id: u32) -> Self {
        Self { config, frames: Vec::new(), thread_id }
    }

    pub fn push(&mut self, frame: StackFrame) {
        if self.frames.len() < self.config.max_depth {
            self.frames.push(frame);
        }
    }

    pub fn pop(&mut self) -> Option<StackFrame> {
        self.frames.pop()
    }

    pub fn thread_id(&self) -> u32 {
        self.thread_id
    }
}

impl Default for CallStackTracker {
    fn default() -> Self {
        Self::new(CallStackConfig::default(), 0)
    }
}
