#include "common/entry.hpp"
#include "irforge.hpp"

int main() {
  if (auto written = irforge::run(); !written) {
    common::fatal_stop(irforge::kWriteFailure, written.error());
  }
  return 0;
}
