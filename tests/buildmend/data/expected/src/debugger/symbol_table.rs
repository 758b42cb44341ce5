//! Fixture: the symbol-table gate and rename.
impl Default for crate::debugger::symbol_table::SymbolTable {
    fn default() -> Self {
#[cfg(feature = "enhanced-debugging")]
        Self::new(SymbolTableBuilder::default())
    }
}
#[cfg(feature = "enhanced-debugging")] let t = SymbolTableBuilder::default();
