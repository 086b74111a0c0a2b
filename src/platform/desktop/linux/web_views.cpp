// The web views' module: the desktop's WebKitGTK context, which serves the embedded page through
// its own scheme, and the windows made in it.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/desktop/linux/web_views.hpp"
#include "linux/web_window.hpp"

namespace vekora::platform::linux_desktop {

namespace {

class GtkWebViews final : public WebViews {
 public:
  explicit GtkWebViews(WebHost& host) : host_(host) {
    context_ = webkit_web_context_new();
    const std::string scheme(PAGE_SCHEME);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(
        context_, scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) {
          static_cast<GtkWebViews*>(self)->serve(request);
        },
        this, nullptr);
  }
  ~GtkWebViews() override { g_object_unref(context_); }

  std::shared_ptr<PageWindow> create_window(const std::shared_ptr<WebHost>& host,
                                            const WindowOptions& options) override {
    auto window = WebWindow::create(host, context_, any_view(), options);
    windows_.push_back(window);
    return window;
  }

 private:
  void serve(WebKitURISchemeRequest* request) {
    const std::string origin = std::string(PAGE_ORIGIN) + "/";
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    Result<WebAsset> asset = fail(Error("not found"));
    if (uri && std::string_view(uri).starts_with(origin))
      asset = host_.content().load(webkit_uri_scheme_request_get_path(request));
    GBytes* bytes = asset ? g_bytes_new(asset->bytes.data(), asset->bytes.size()) : g_bytes_new(nullptr, 0);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    const char* type = asset ? asset->content_type.c_str() : "text/plain";
    if (!asset) webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    webkit_uri_scheme_response_set_content_type(response, type);
    // Also as a header, for the page's own requests (fetch) to see.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // A living view of an earlier window: the next one joins its web process. Each window keeps
  // its own page, but a web process of its own would cost more than the page (about 35 MiB with
  // both windows open).
  WebKitWebView* any_view() {
    std::erase_if(windows_, [](const std::weak_ptr<WebWindow>& w) {
      auto window = w.lock();
      return !window || !window->web_view();
    });
    return windows_.empty() ? nullptr : windows_.front().lock()->web_view();
  }

  WebHost& host_;
  WebKitWebContext* context_;
  std::vector<std::weak_ptr<WebWindow>> windows_;
};

}  // namespace

}  // namespace vekora::platform::linux_desktop

extern "C" __attribute__((visibility("default"))) vekora::platform::linux_desktop::WebViews*
vekora_make_web_views(vekora::platform::linux_desktop::WebHost& host) {
  return new vekora::platform::linux_desktop::GtkWebViews(host);
}
static_assert(
    std::is_same_v<decltype(&vekora_make_web_views), vekora::platform::linux_desktop::MakeWebViews>);
