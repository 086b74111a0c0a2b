/*
 * Fetches the notice list from the configured server and turns each failure into a user-facing
 * message. The last good list is kept in a process-wide slot, which publish_notices fills before
 * sending the list to the pages. The background loop and the page's request both go through
 * fetch_notices. Only the request falls back to the cache when the fetch fails.
 */
#include "services/notices.hpp"

#include "config/config_store.hpp"
#include "core/http_status.hpp"
#include "core/slot.hpp"
#include "core/unicode.hpp"
#include "log/log.hpp"
#include "net/http_client.hpp"
#include "protocol/events.hpp"
#include "runtime/time.hpp"

namespace vekora::services {

namespace {

constexpr std::string_view NOTICE_CHECK_FAILED = "공지 확인 실패: ";

// Replaced whole by each successful fetch, never cleared.
Slot<NoticeList> NOTICES_CACHE;

}  // namespace

rt::Task<Result<NoticeList>> fetch_notices(rt::Runtime& runtime, std::string server_url) {
  const auto server = net::trim_trailing_slashes(unicode::trim(server_url));
  // If the address is blank after trimming, no request is made.
  if (server.empty()) co_return fail(Error("서버 주소가 비어 있어요"));
  const std::string url =
      std::string(server) + "/posts?category=notice&limit=" + std::to_string(NOTICE_FETCH_LIMIT);

  auto client = net::HttpClient::create({.timeout = NOTICES_HTTP_TIMEOUT});
  if (!client) co_return fail(std::move(client).error());
  // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
  auto request = net::HttpRequest::get(url);
  auto answer = co_await client->send(runtime, std::move(request));
  if (!answer) {
    // Once the head is in, what failed is reading the body.
    const bool head_arrived = answer.error().kind == net::HttpError::Kind::Body;
    co_return fail(Error(std::string(head_arrived ? "공지 응답 파싱 실패: " : "공지 요청 실패: ") +
                         answer.error().message));
  }
  // Any status outside 2xx, such as 404 or a redirect, fails with its status text.
  if (answer->status < 200 || answer->status > 299) {
    co_return fail(Error("공지 요청 오류 " + http_status_text(answer->status)));
  }
  // Any JSON value is accepted; only notice_count looks for "posts".
  auto notices = parse_json(answer->body);
  if (!notices) co_return fail(Error("공지 응답 파싱 실패: " + notices.error()));
  co_return std::move(*notices);
}

std::size_t notice_count(const NoticeList& notices) {
  if (!notices.is_object()) return 0;
  const auto posts = notices.find("posts");
  // {"posts":[a,b]} gives 2; a top-level array or a "posts" object gives 0.
  return posts != notices.end() && posts->is_array() ? posts->size() : 0;
}

void publish_notices(const platform::AppHandle& app, const NoticeList& notices) {
  // The cache is replaced before the emit, and the emit's result is dropped, so the list stays
  // cached even when no page receives it.
  NOTICES_CACHE.replace(notices);
  (void)app->emit(protocol::events::NOTICES_UPDATE, compact_json(notices));
}

std::optional<NoticeList> cached_notices() { return NOTICES_CACHE.get(); }

std::string configured_server_url() { return load_config_without_token().server_url; }

rt::Task<void> notice_poll_task(platform::AppHandle app, BackgroundTimings timings, NoticeDeps deps) {
  co_await rt::sleep_for(timings.notice_first_delay);
  for (;;) {
    // Asked each round, so a changed server address takes effect at the next fetch.
    std::string server_url = deps.server_url();
    auto notices = co_await fetch_notices(app->runtime(), std::move(server_url));
    if (!notices) {
      log_line(std::string(NOTICE_CHECK_FAILED) + notices.error().full_text());
    } else {
      log_line("공지 확인: " + std::to_string(notice_count(*notices)) + "건");
      publish_notices(app, *notices);
    }
    co_await rt::sleep_for(timings.notice_interval);
  }
}

rt::Task<Result<NoticeList, std::string>> get_notices(platform::AppHandle app, NoticeDeps deps) {
  std::string server_url = deps.server_url();
  auto notices = co_await fetch_notices(app->runtime(), std::move(server_url));
  if (notices) {
    publish_notices(app, *notices);
    co_return std::move(*notices);
  }
  // When a cached list exists, the failure is neither logged nor reported.
  if (auto cached = cached_notices()) co_return std::move(*cached);
  const std::string text = notices.error().full_text();
  log_line(std::string(NOTICE_CHECK_FAILED) + text);
  co_return fail(text);
}

}  // namespace vekora::services
