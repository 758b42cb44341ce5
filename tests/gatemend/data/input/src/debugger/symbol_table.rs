//! Fixture: the symbol-table gate.
impl Default for SymbolTable {
    fn default() -> Self {
        Self::new(SymbolTableConfig::default())
    }
}
let a = SymbolTableConfig::default(); let b = SymbolTableConfig::default(); // one attribute


