#include "armsketch.hpp"
#include "common/entry.hpp"

int main() {
  if (auto written = armsketch::run(); !written) {
    common::fatal_stop(armsketch::kWriteFailure, written.error());
  }
  return 0;
}
