#include "core/json.hpp"

namespace vekora {

namespace {

const std::string TOO_DEEP = "JSON nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";

// The library's own tree builder with the levels counted on the way in: the first array or
// object past the limit stops the parse at its bracket, before anything of it is built. The
// parse itself keeps its open levels in a list, not on the call stack.
class BoundedTreeBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit BoundedTreeBuilder(Json& root) : tree_(root, /*allow_exceptions_=*/false) {}

  bool null() { return tree_.null(); }
  bool boolean(bool value) { return tree_.boolean(value); }
  bool number_integer(number_integer_t value) { return tree_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) { return tree_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) { return tree_.number_float(value, text); }
  bool string(string_t& value) { return tree_.string(value); }
  bool binary(binary_t& value) { return tree_.binary(value); }
  bool key(string_t& value) { return tree_.key(value); }
  bool start_object(std::size_t length) { return enter() && tree_.start_object(length); }
  bool end_object() {
    --depth_;
    return tree_.end_object();
  }
  bool start_array(std::size_t length) { return enter() && tree_.start_array(length); }
  bool end_array() {
    --depth_;
    return tree_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return tree_.parse_error(position, token, e);
  }

  bool too_deep() const { return too_deep_; }
  const std::string& error() const { return error_; }

 private:
  bool enter() {
    if (depth_ == MAX_JSON_DEPTH) {
      too_deep_ = true;
      error_ = TOO_DEEP;
      return false;
    }
    ++depth_;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> tree_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::string error_;
};

}  // namespace

Result<Json, std::string> parse_json(std::string_view text, Json* read_before_fault) {
  Json root;
  BoundedTreeBuilder builder(root);
  if (Json::sax_parse(text, &builder)) return root;
  if (builder.too_deep() && read_before_fault) *read_before_fault = std::move(root);
  return fail(builder.error());
}

std::string compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string json_string(std::string_view text) { return compact_json(Json(std::string(text))); }

}  // namespace vekora
