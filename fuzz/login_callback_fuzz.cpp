// The browser's request to the sign-in listener: the target and the values in its query.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "account/login_rules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vekora::account;
  const auto target = request_target(std::string_view(reinterpret_cast<const char*>(data), size));
  for (std::string_view name : {"code", "state", "error"}) (void)query_param(target, name);
  return 0;
}
