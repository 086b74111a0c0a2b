// The program's side of its web views: the page's files, the injected script that gives the
// page its one global (window.__VEKORA__, see init_script.cpp and ui/README.md), the routing
// of the page's calls to framework operations (gated by the grant) and to program commands,
// and the delivery of answers and events.
//
// Wire format, page → native: a JSON text posted to the "vekora" message handler
// (page_message.hpp).
// Native → page: window.__VEKORA__._reply(id, ok, "<JSON text>") and
// window.__VEKORA__._event("<name>", "<JSON text>"); the page parses the texts with JSON.parse.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/command_call.hpp"
#include "bridge/embedded_asset.hpp"
#include "bridge/grant.hpp"
#include "platform/desktop/web_content.hpp"

namespace vekora::bridge {

struct PageBridgeOptions {
  AssetTable assets;
  CommandHandler commands;  // may be empty: then no command exists
  Capability capability;
  std::string app_version;
};

class PageBridge : public platform::WebContent {
 public:
  explicit PageBridge(PageBridgeOptions options);

  const std::string& init_script() const override;
  Result<platform::WebAsset> load(std::string_view path) const override;
  void on_message(const platform::AppHandle& app, const std::shared_ptr<platform::PageEndpoint>& from,
                  std::string_view text) override;
  std::string event_script(std::string_view event, std::string_view payload_json) const override;
  platform::NavigationDecision decide_navigation(const platform::NavigationRequest& request) const override;

 private:
  void run_operation(const platform::AppHandle& app, platform::PageEndpoint& from, std::string_view operation,
                     const Json& args, const Responder& responder) const;

  PageBridgeOptions options_;
};

// The script injected into every page.
const std::string& page_init_script();

// text as a JavaScript string literal (double-quoted; also safe for U+2028 and U+2029).
std::string js_string_literal(std::string_view text);

// The script that settles the page's call id.
std::string reply_script(std::uint64_t id, bool ok, std::string_view json_text);

}  // namespace vekora::bridge
