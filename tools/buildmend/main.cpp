#include "buildmend.hpp"
#include "common/entry.hpp"

int main() { return common::exit_status(buildmend::run()); }
