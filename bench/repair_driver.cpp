// Runs buildmend's symbol-table repair, the same table, on the file given instead of the
// fixed path.
#include <cstdio>

#include "buildmend.hpp"
#include "common/entry.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: repair_driver FILE\n", stderr);
    return 2;
  }
  common::Repair repair =
      *common::find_repair(buildmend::kTool.repairs, "src/debugger/symbol_table.rs");
  repair.path = argv[1];
  common::ExitOnError()(common::repair_file(repair, common::print));
  return 0;
}
