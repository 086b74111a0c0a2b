/*
 * Tests the notice fetch and the notices command against a local TLS test server: how the address
 * is formed, the error text for each failure, the body size limit, the cached list the command
 * falls back to, post counting and the polling task. fetch() calls fetch_notices directly.
 * command() goes through get_notices with the fake desktop, which also logs, caches and publishes
 * notices_update events. The cache lasts for the whole process, so the first test relies on
 * running first.
 */
#include "services/notices.hpp"

#include "net/http_client.hpp"

#include "service_fixture.hpp"
#include "support/block_on.hpp"
#include "support/fake_http_server.hpp"
#include "support/peak_memory.hpp"

namespace vekora::services {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;

// No server listens on port 1 of the loopback.
constexpr const char* UNREACHABLE = "https://127.0.0.1:1";

class Notices : public test::ServiceTest {
 protected:
  // Both helpers run their task to completion on the fixture's runtime and unwrap block_on's
  // result.
  Result<NoticeList> fetch(std::string server_url) {
    return *test::block_on(runtime, fetch_notices(runtime, std::move(server_url)));
  }
  Result<NoticeList, std::string> command(std::string server_url) {
    return *test::block_on(runtime,
                           get_notices(desktop, {.server_url = [server_url] { return server_url; }}));
  }

  FakeHttpServer server{{.tls = true}};
};

// The cache lives for the process and is never emptied: this story comes first in the file so
// it starts with nothing cached.
TEST_F(Notices, TheCommandFallsBackToTheLastGoodListAndFailsOnlyWithNothingCached) {
  // Nothing cached and nothing listening: the command fails and logs the very text it returns.
  auto failed = command(UNREACHABLE);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("공지 요청 실패: ")) << failed.error();
  EXPECT_EQ(home.app_log().find("] 공지 확인 실패: " + failed.error() + "\n") != std::string::npos, true)
      << home.app_log();

  // A 204 with an empty body is reached but unreadable, so it fails as a parse failure; with
  // nothing cached yet there is still no fallback.
  server.on("/posts", FakeResponse::text(204, ""));
  failed = command(server.url());
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("공지 응답 파싱 실패: ")) << failed.error();

  const std::string list = R"({"posts":[{"id":1,"title":"점검 안내"}]})";
  server.on("/posts", FakeResponse::json(200, list));
  auto answered = command(server.url());
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(*answered, Json::parse(list));
  EXPECT_EQ(desktop->payloads("notices_update"), std::vector<std::string>{compact_json(Json::parse(list))});
  EXPECT_EQ(cached_notices(), Json::parse(list));

  // Once a list is cached, an unreachable server is answered from it: the same list, nothing new
  // in the log and still just one event, so the fallback is silent.
  const auto log_before = home.app_log();
  answered = command(UNREACHABLE);
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(*answered, Json::parse(list));
  EXPECT_EQ(home.app_log(), log_before);
  EXPECT_EQ(desktop->events().size(), 1u);
}

TEST_F(Notices, FetchFormsTheAddressAndSendsNoAuthorization) {
  server.on("/posts", FakeResponse::json(200, "[]"));
  // Leading space, trailing slashes and the newline are trimmed before /posts and its query are
  // added, as the recorded target shows.
  auto r = fetch(" " + server.url() + "// \n");
  ASSERT_TRUE(r) << r.error().full_text();
  EXPECT_EQ(*r, Json::array());
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/posts?category=notice&limit=20");
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);

  // Addresses empty once trimmed, including one made of an ideographic space, fail before any
  // request, so the server's count stays at 1.
  for (const char* empty : {"", "  /// ", "\u3000//\n"}) {
    r = fetch(empty);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full_text(), "서버 주소가 비어 있어요");
  }
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Notices, FetchFailuresCarryTheirTexts) {
  server.on("/posts", FakeResponse::text(503, "busy"));
  auto r = fetch(server.url());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full_text(), "공지 요청 오류 503 Service Unavailable");

  server.on("/posts", FakeResponse::json(200, "{not json"));
  r = fetch(server.url());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().full_text().starts_with("공지 응답 파싱 실패: ")) << r.error().full_text();

  // A number too large for any number type is a parse failure too, not the end of the program.
  server.on("/posts", FakeResponse::json(200, R"({"posts":[{"id":2E2601121}]})"));
  r = fetch(server.url());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().full_text().starts_with("공지 응답 파싱 실패: ")) << r.error().full_text();

  // A body cut short of its stated length also fails as a parse failure.
  server.on("/posts", FakeResponse::cut_body(200, R"({"posts":[1,2,3,4,5,6,7,8]})"));
  r = fetch(server.url());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().full_text().starts_with("공지 응답 파싱 실패: ")) << r.error().full_text();

  r = fetch(UNREACHABLE);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().full_text().starts_with("공지 요청 실패: ")) << r.error().full_text();
}

TEST_F(Notices, AnEndlessOrOversizedAnswerFailsAtTheLimitWithoutBeingHeld) {
  // 4194304 bytes is 4 × 1024 × 1024; the endless answer never ends and the repeated one is 64
  // MiB, so both cross the limit.
  const std::string too_long = "공지 응답 파싱 실패: the answer's body is longer than 4194304 bytes";
  const FakeResponse answers[] = {FakeResponse::endless(200, R"({"posts":[)"),
                                  FakeResponse::repeated(200, "[", 64 << 20)};
  for (const auto& answer : answers) {
    server.on("/posts", answer);
    // Measures the peak memory rise over one fetch. Staying under the default body limit plus a
    // margin shows the answer was dropped at the limit, not held whole.
    const test::PeakMemoryRise memory;
    const auto r = fetch(server.url());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full_text(), too_long);
    EXPECT_LT(memory.bytes(), net::DEFAULT_MAX_BODY + test::MEMORY_MARGIN);
  }
}

// Only a posts field holding an array counts, by its length; any other shape counts as 0.
TEST(NoticeCount, OnlyAPostsArrayCounts) {
  EXPECT_EQ(notice_count(Json::parse(R"({"posts":[1,{},"x"]})")), 3u);
  for (const char* other : {"{}", "[]", R"({"posts":"x"})", R"({"posts":5})", R"({"posts":null})", "[[1]]"}) {
    EXPECT_EQ(notice_count(Json::parse(other)), 0u) << other;
  }
}

TEST_F(Notices, ThePollLogsEachRoundAndPublishesOnlySuccesses) {
  std::atomic<int> round{0};
  server.on("/posts", [&](const test::RecordedRequest&) {
    // The second request gets a 503 and every other one a two-post list, so three requests give a
    // success, a failure and another success.
    return ++round == 2 ? FakeResponse::text(503, "") : FakeResponse::json(200, R"({"posts":[1,2]})");
  });
  const std::string url = server.url();
  // No first delay and a 50 ms interval keep the rounds fast.
  auto poll = runtime.spawn(notice_poll_task(desktop, {.notice_first_delay = 0ms, .notice_interval = 50ms},
                                             {.server_url = [url] { return url; }}));
  ASSERT_TRUE(server.wait_for_requests(3));
  // Two published payloads after a failed round show that only successes publish; the poll is
  // aborted before the log is read.
  ASSERT_TRUE(test::eventually([&] { return desktop->payloads("notices_update").size() >= 2; }));
  poll.abort();

  const auto log = home.app_log();
  EXPECT_NE(log.find("] 공지 확인: 2건\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] 공지 확인 실패: 공지 요청 오류 503 Service Unavailable\n"), std::string::npos) << log;
  EXPECT_EQ(desktop->payloads("notices_update")[0], R"({"posts":[1,2]})");
}

}  // namespace
}  // namespace vekora::services
