// Shortest decimal text of a 32-bit float.
#pragma once

#include <string>

namespace vekora {

// The shortest decimal that reads back as the same 32-bit float, with ".0" added to whole
// numbers (1.0, 0.8, 0.64000005); "null" when the value is not finite (JSON has no NaN).
std::string shortest_float_json(float value);

}  // namespace vekora
