/*
 * Connects the embedded pages to native code: it serves packed page files, builds the scripts that
 * answer calls and deliver events, and routes each decoded page message. Commands with the
 * operation prefix are checked against the capability grant and handled here; any other command
 * goes to the handler in the options. A call is answered by evaluating a reply script in the
 * sending page, keyed by the call's id.
 */
#include "bridge/page_bridge.hpp"

#include <utility>

#include "bridge/assets.hpp"
#include "bridge/navigation.hpp"
#include "bridge/page_message.hpp"

namespace vekora::bridge {

PageBridge::PageBridge(PageBridgeOptions options) : options_(std::move(options)) {}

const std::string& PageBridge::init_script() const { return page_init_script(); }

// Fails when no embedded asset has the path or it can't be decompressed; the content type comes
// from the asset's stored path.
Result<platform::WebAsset> PageBridge::load(std::string_view path) const {
  const EmbeddedAsset* asset = find_asset(options_.assets, path);
  if (!asset) return fail(Error("no such page file: " + std::string(path)));
  auto bytes = decompress_asset(*asset);
  if (!bytes) return fail(std::move(bytes).error());
  return platform::WebAsset{std::move(*bytes), std::string(content_type_for(asset->path))};
}

std::string js_string_literal(std::string_view text) {
  std::string s = json_string(text);
  // JSON allows U+2028 and U+2029 unescaped; older script parsers end a line there.
  for (std::size_t i = 0; (i = s.find("\xE2\x80", i)) != std::string::npos;) {
    if (i + 2 < s.size() && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      s.replace(i, 3, s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029");
    } else {
      i += 2;
    }
  }
  return s;
}

// The JSON text travels as a string literal for the page to parse; e.g. id 7 and a failure give
// window.__VEKORA__._reply(7,false, then the quoted text.
std::string reply_script(std::uint64_t id, bool ok, std::string_view json_text) {
  return "window.__VEKORA__._reply(" + std::to_string(id) + (ok ? ",true," : ",false,") +
         js_string_literal(json_text) + ");";
}

std::string PageBridge::event_script(std::string_view event, std::string_view payload_json) const {
  return "window.__VEKORA__._event(" + js_string_literal(event) + "," + js_string_literal(payload_json) +
         ");";
}

platform::NavigationDecision PageBridge::decide_navigation(const platform::NavigationRequest& request) const {
  return bridge::decide_navigation(request);
}

namespace {

const Json* member(const Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

void answer(const Responder& responder, const Status& status) {
  if (status) {
    responder.resolve("null");
  } else {
    responder.reject(status.error().message());
  }
}

}  // namespace

void PageBridge::on_message(const platform::AppHandle& app,
                            const std::shared_ptr<platform::PageEndpoint>& from, std::string_view text) {
  PageMessage message = decode_page_message(text);
  // Each responder copies the sender's shared pointer, so a reply sent after this function
  // returns, from a task or a later main-thread step, still has its endpoint.
  const auto responder_for = [&from](std::uint64_t call_id) {
    return Responder([from, call_id](bool ok, std::string json_text) {
      from->evaluate(reply_script(call_id, ok, json_text));
    });
  };
  // A message that yields an id but is otherwise malformed is rejected under that id, so the
  // page's call doesn't stay waiting.
  if (const auto* invalid = std::get_if<InvalidCall>(&message)) {
    responder_for(invalid->id).reject(invalid->reason);
    return;
  }
  auto* call = std::get_if<PageCall>(&message);
  if (!call) return;  // nothing to answer to
  const Responder responder = responder_for(call->id);
  const std::string& name = call->command;

  if (name.starts_with(OPERATION_PREFIX)) {
    const std::string_view operation = std::string_view(name).substr(OPERATION_PREFIX.size());
    // Only pages of the embedded origin reach this point (the desktop checks the sender).
    if (!allows(options_.capability, from->window_label(), true, operation)) {
      responder.reject(name + " not allowed");
      return;
    }
    // The payload is JSON here: decoding never stores a bytes payload for a command with the
    // operation prefix.
    run_operation(app, *from, operation, std::get<Json>(call->payload), responder);
    return;
  }

  const bool handled = options_.commands && options_.commands({name, std::move(call->payload),
                                                               from->window_label(), app, responder});
  if (!handled) responder.reject("Command " + name + " not found");
}

void PageBridge::run_operation(const platform::AppHandle& app, platform::PageEndpoint& from,
                               std::string_view operation, const Json& args,
                               const Responder& responder) const {
  if (operation == OP_APP_VERSION) {
    responder.resolve(json_string(options_.app_version));
    return;
  }
  // The event operations need no window, so they come before the window lookup; listen and
  // unlisten only check the event name and answer null.
  if (operation == OP_EVENT_LISTEN || operation == OP_EVENT_UNLISTEN || operation == OP_EVENT_EMIT) {
    const Json* event = member(args, "event");
    if (!event || !event->is_string() || event->get_ref<const std::string&>().empty()) {
      responder.reject("invalid args for " + std::string(operation) + ": event must be a non-empty string");
      return;
    }
    // Events go to every page; the page's script keeps its own listeners.
    if (operation != OP_EVENT_EMIT) {
      responder.resolve("null");
      return;
    }
    const Json* payload = member(args, "payload");
    // A missing payload is emitted as JSON null; answer turns the emit status into null or the
    // error message.
    answer(responder, app->emit(event->get<std::string>(), compact_json(payload ? *payload : Json())));
    return;
  }
  const auto window = from.window();
  if (!window) {
    responder.reject("the window is gone");
    return;
  }
  if (operation == OP_WINDOW_HIDE) {
    answer(responder, window->hide());
    return;
  }
  if (operation == OP_WINDOW_SET_SIZE) {
    const Json* width = member(args, "width");
    const Json* height = member(args, "height");
    // Both must be JSON numbers above zero; a width of 0 or the string "800" is rejected before
    // the window is touched.
    if (!width || !height || !width->is_number() || !height->is_number() || width->get<double>() <= 0 ||
        height->get<double>() <= 0) {
      responder.reject("invalid args for window:set_size: width and height must be positive numbers");
      return;
    }
    answer(responder, window->set_size({width->get<double>(), height->get<double>()}));
    return;
  }
  // Granted but not provided: the grant lists only what the bridge provides.
  responder.reject(std::string(OPERATION_PREFIX) + std::string(operation) + " not allowed");
}

}  // namespace vekora::bridge
