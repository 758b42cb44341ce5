#include "common/instruction_set.hpp"
