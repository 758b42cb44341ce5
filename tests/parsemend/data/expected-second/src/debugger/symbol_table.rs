//! Fixture: the gated symbol-table call.
impl Default for crate::debugger::symbol_table::SymbolTable {
    fn default() -> Self {
#[cfg(feature = "enhanced-debugging")]
        Self::new(SymbolTableBuilder::default());;
    }
}
#[cfg(feature = "enhanced-event-sourcing")]
        Self::new(SymbolTableBuilder::default()) // the other feature: no match
#[cfg(feature = "enhanced-debugging")]
        Self::new(SymbolTableConfig::default()) // not renamed: no match
