//! Symbols of the guest image, looked up by address.

use std::collections::BTreeMap;

#[derive(Debug, Clone)]
pub struct SymbolTableConfig {
    pub demangle: bool,
    pub load_line_info: bool,
}

impl SymbolTableConfig {
    pub fn default() -> Self {
        Self { demangle: true, load_line_info: false }
    }
}

#[derive(Debug, Clone)]
pub struct Symbol {
    pub name: String,
    pub address: u64,
    pub size: u64,
}

pub struct SymbolTable {
    config: SymbolTableConfig,
    by_address: BTreeMap<u64, Symbol>,
}

impl SymbolTable {
    pub fn new(config: SymbolTableConfig) -> Self {
        Self { config, by_address: BTreeMap::new() }
    }

    pub fn insert(&mut self, symbol: Symbol) {
        self.by_address.insert(symbol.address, symbol);
    }

    pub fn lookup(&self, address: u64) -> Option<&Symbol> {
        let (_, symbol) = self.by_address.range(..=address).next_back()?;
        (address < symbol.address + symbol.size).then_some(symbol)
    }

    pub fn demangles(&self) -> bool {
        self.config.demangle
    }
}

impl Default for SymbolTable {
    fn default() -> Self {
        Self::new(SymbolTableConfig::default())
    }
}
