// Records shown as their file text when an expectation fails.
#pragma once

#include <ostream>

#include "config/config.hpp"

namespace vekora {

inline void PrintTo(const Config& config, std::ostream* os) { *os << config_to_json(config); }

}  // namespace vekora
