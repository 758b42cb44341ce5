/*
 * Runs irforge through preview_main, printing to the console; errors become kWriteFailure with
 * 101.
 */
#include "common/entry.hpp"
#include "irforge.hpp"

int main(int argc, char** argv) {
  return common::preview_main(
      argc, argv, irforge::kCommandLine,
      [](common::Mode mode) { return irforge::run(mode, common::print); },
      common::ExitOnError(irforge::kWriteFailure, 101));
}
