/*
 * Writes a float as the shortest JSON number text that reads back as the same value.
 */
#include "core/float_text.hpp"

#include <charconv>
#include <cmath>

namespace vekora {

std::string shortest_float_json(float value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, end);
  // to_chars gives "1" for 1.0f, so the suffix keeps whole values visibly floating-point.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace vekora
