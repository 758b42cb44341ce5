//! Fixture: VcpuStateContainer wherever it stands.
use crate::vcpu::VcpuStateContainer;
let states: Vec<VcpuStateContainer> = Vec::new(); // VcpuStateContainer in a comment
let name = "VcpuStateContainer"; let longer = MyVcpuStateContainerBox;
let twice = VcpuStateContainerContainer; // the inserted text is not scanned again
no final line feed: VcpuStateContainer