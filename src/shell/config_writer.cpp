// config_to_json: the file's text, two-space indented, in field order.
#include <string>

#include "shell/config.hpp"

namespace vekora {

namespace {

// Builds JSON text into one string. It tracks the nesting depth for indentation and whether the
// innermost container has an element yet. Each open must be paired with a close, and each element
// must be preceded by item, or by key inside an object.
class Writer {
 public:
  // Moves the text out, so a second call does not return the same text.
  std::string take() { return std::move(out_); }

  void string(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out_ += '"';
    for (const char ch : text) {
      // Read as unsigned, so bytes from 0x80 up are not negative and are never taken for control
      // characters.
      const auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default:
          if (c < 0x20) {
            out_ += "\\u00";
            out_ += HEX[c >> 4];
            out_ += HEX[c & 0xF];
          } else {
            out_ += ch;
          }
      }
    }
    out_ += '"';
  }

  void boolean(bool value) { out_ += value ? "true" : "false"; }
  // Appends the text without escaping; the caller must give valid JSON, such as "null" or a
  // number.
  void raw(std::string_view text) { out_ += text; }

  // A member of the innermost open object, or an element of the innermost open array.
  void key(std::string_view name) {
    item();
    string(name);
    out_ += ": ";
  }
  void item() {
    // The first element after a bracket gets only a line break; each later one gets a comma before
    // it.
    out_ += first_ ? "\n" : ",\n";
    first_ = false;
    indent();
  }

  // Raising the depth indents the coming elements two spaces deeper.
  void open(char bracket) {
    out_ += bracket;
    ++depth_;
    first_ = true;
  }
  void close(char bracket) {
    // The depth drops first, so the closing bracket lines up with the line that opened it.
    --depth_;
    if (!first_) {  // an empty array stays on the line of its key: "[]"
      out_ += '\n';
      indent();
    }
    out_ += bracket;
    // The closed container is itself an element of its parent, so the next sibling needs a comma.
    first_ = false;
  }

 private:
  void indent() { out_.append(2 * static_cast<std::size_t>(depth_), ' '); }

  std::string out_;
  int depth_ = 0;
  bool first_ = true;
};

void string_list(Writer& w, const std::vector<std::string>& items) {
  w.open('[');
  for (const auto& text : items) {
    w.item();
    w.string(text);
  }
  w.close(']');
}

}  // namespace

// Writes every field in a fixed order. The llm member is written as null when there is no llm
// value.
std::string config_to_json(const Config& c) {
  Writer w;
  w.open('{');
  w.key("server_url");
  w.string(c.server_url);
  w.key("auth_token");
  w.string(c.auth_token);
  w.key("terms");
  string_list(w, c.terms);
  w.key("hotkey");
  w.string(c.hotkey);
  w.key("language_hints");
  string_list(w, c.language_hints);
  w.key("language_hints_strict");
  w.boolean(c.language_hints_strict);
  w.key("language");
  w.string(c.language);
  w.key("purpose");
  w.string(c.purpose);
  w.key("context_general");
  w.open('[');
  for (const auto& pair : c.context_general) {
    w.item();
    w.open('{');
    w.key("key");
    w.string(pair.key);
    w.key("value");
    w.string(pair.value);
    w.close('}');
  }
  w.close(']');
  w.key("llm");
  if (c.llm) {
    w.open('{');
    w.key("enabled");
    w.boolean(c.llm->enabled);
    w.key("system_prompt");
    w.string(c.llm->system_prompt);
    w.close('}');
  } else {
    w.raw("null");
  }
  w.key("show_indicator");
  w.boolean(c.show_indicator);
  w.key("indicator_opacity");
  // Written without quotes, as a bare JSON number, in the text std::to_string gives.
  w.raw(std::to_string(c.indicator_opacity));
  w.close('}');
  return w.take();
}

}  // namespace vekora
