//! Core types shared by every engine of the virtual machine.

pub mod debugger;
pub mod event_sourcing;
pub mod event_store;
pub mod snapshot;

/// Guest physical address.
pub type GuestAddr = u64;

pub struct VcpuConfig {
    pub id: u32,
    // TODO: implement hot-plug of vCPUs
    pub hotplug: bool,
}

impl VcpuConfig {
    pub fn new(id: u32) -> Self {
        // FIXME: validate the id against the machine's vCPU limit
        Self { id, hotplug: false }
    }

    pub fn reset(&mut self) {
        self.hotplug = false; // XXX: update the latest state after a reset
    }
}

pub fn translate(addr: GuestAddr) -> GuestAddr {
    // HACK: optimize the identity mapping once the MMU lands
    addr
}

/* TODO: document the memory model */
pub fn page_size() -> usize {
    4096 // BUG: huge pages report the wrong size
}
