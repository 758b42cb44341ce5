#include <gtest/gtest.h>

#include <string>

#include "buildmend.hpp"

namespace {

// The table a bench driver hands to the pass, reached from outside the tool.
TEST(SymbolTableRepair, GatesAndRenamesTheConfigurationCall) {
  const common::Repair* repair =
      common::find_repair(buildmend::kTool.repairs, "src/debugger/symbol_table.rs");
  ASSERT_NE(repair, nullptr);
  std::string out;
  common::rewrite_text("        Self::new(SymbolTableConfig::default())\r\n",
                       std::get<common::LinePass>(repair->change), out);
  EXPECT_EQ(out,
            "#[cfg(feature = \"enhanced-debugging\")]\n"
            "        Self::new(SymbolTableBuilder::default())\n");
}

}  // namespace
