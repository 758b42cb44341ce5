#include "common/line_rewrite.hpp"
