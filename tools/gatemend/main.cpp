#include "common/entry.hpp"
#include "gatemend.hpp"

int main() { return common::exit_status(gatemend::run()); }
