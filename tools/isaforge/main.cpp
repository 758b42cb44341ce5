#include "isaforge.hpp"

// A failed write still lets the rest of the run finish, but a calling script must see it.
int main() { return isaforge::run() ? 0 : 1; }
