//! Fixture: the symbol-table gate.
impl Default for SymbolTable {
    fn default() -> Self {
#[cfg(feature = "enhanced-debugging")]
        Self::new(SymbolTableConfig::default())
    }
}
#[cfg(feature = "enhanced-debugging")]
let a = SymbolTableConfig::default(); let b = SymbolTableConfig::default(); // one attribute


