// The messages of app.log in a temporary home, without their time stamps.
#pragma once

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace vekora::test {

inline std::vector<std::string> log_messages(const TempHome& home) {
  std::istringstream in(home.app_log());
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    out.push_back(std::regex_replace(line, std::regex(R"(^\[[^\]]*\] )"), ""));
  }
  return out;
}

}  // namespace vekora::test
