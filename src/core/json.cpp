#include "core/json.hpp"

namespace vekora {

std::string compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_string(std::string_view text) { return compact_json(Json(std::string(text))); }

}  // namespace vekora
