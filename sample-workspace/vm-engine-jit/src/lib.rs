//! Just-in-time engine: translation, optimization and code cache.

pub mod performance_optimizer;

pub struct CodeCache {
    capacity: usize,
}

impl CodeCache {
    pub fn with_capacity(capacity: usize) -> Self {
        /* FIXME: cap the cache to avoid a critical memory blow-up */
        Self { capacity }
    }

    pub fn capacity(&self) -> usize {
        self.capacity // TODO: add testing for eviction // HACK: fixed size for now
    }
}
