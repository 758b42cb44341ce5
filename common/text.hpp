#pragma once

// The text helpers, each concern in a header of its own.

#include "common/text_case.hpp"
#include "common/text_hex.hpp"
#include "common/text_lines.hpp"
#include "common/text_search.hpp"
#include "common/text_trim.hpp"
#include "common/text_utf8.hpp"
