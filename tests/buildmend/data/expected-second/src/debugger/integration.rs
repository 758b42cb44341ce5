//! Fixture: VcpuState wherever it stands.
use crate::vcpu::VcpuState;
let states: Vec<VcpuState> = Vec::new(); // VcpuState in a comment
let name = "VcpuState"; let longer = MyVcpuStateBox;
let twice = VcpuState; // the inserted text is not scanned again
no final line feed: VcpuState
