// The maker's notices: polled in the background, fetched when the overlay page starts, the
// last good answer kept for when the server can't be reached.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/desktop/desktop.hpp"
#include "runtime/runtime.hpp"
#include "services/timings.hpp"

namespace vekora::services {

// The server's answer, any JSON value, passed on unchanged (the page reads its "posts").
using NoticeList = Json;

inline constexpr unsigned NOTICE_FETCH_LIMIT = 20;
inline constexpr auto NOTICES_HTTP_TIMEOUT = std::chrono::seconds(15);

// GET "{server}/posts?category=notice&limit=20" without authorization; the errors are the
// user's texts ("공지 요청 실패: …", "공지 요청 오류 …", "공지 응답 파싱 실패: …").
rt::Task<Result<NoticeList>> fetch_notices(rt::Runtime& runtime, std::string server_url);

// The number of elements of the "posts" array; 0 when there is no such array.
std::size_t notice_count(const NoticeList& notices);

// Keeps notices as the cached list, then sends them to every page as "notices_update".
void publish_notices(const platform::AppHandle& app, const NoticeList& notices);

// The list of the latest successful fetch, if any.
std::optional<NoticeList> cached_notices();

// The configured server address, read from the configuration file now.
std::string configured_server_url();

struct NoticeDeps {
  std::function<std::string()> server_url = configured_server_url;  // asked at every fetch
};

// Runs for the life of the process; only logs and publishes.
rt::Task<void> notice_poll_task(platform::AppHandle app, BackgroundTimings timings = {},
                                NoticeDeps deps = {});

// The body of the page's "get_notices": the fresh list (published too), else the cached one,
// else the failure's text.
rt::Task<Result<NoticeList, std::string>> get_notices(platform::AppHandle app, NoticeDeps deps = {});

}  // namespace vekora::services
