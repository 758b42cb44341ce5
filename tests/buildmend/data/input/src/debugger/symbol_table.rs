//! Fixture: the symbol-table gate and rename.
impl Default for SymbolTable {
    fn default() -> Self {
        Self::new(SymbolTableConfig::default())
    }
}
#[cfg(feature = "enhanced-debugging")] let t = SymbolTableConfig::default();
