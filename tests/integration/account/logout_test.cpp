// Signing out, while dictating against the fake speech server (which also answers the
// revocation request) and against a fake maker server.
#include "account/logout.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "config/config_store.hpp"
#include "dictation/session/overlay.hpp"
#include "dictation/session/toggle.hpp"
#include "dictation/shared_state.hpp"
#include "support/block_on.hpp"
#include "support/fake_audio_host.hpp"
#include "support/fake_desktop.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_speech_server.hpp"
#include "support/program_under_test.hpp"
#include "support/recording_keyboard.hpp"
#include "support/temp_home.hpp"

namespace vekora::account {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

using test::eventually;

// Each test gets a fresh temporary home, a four-thread runtime, and a fake desktop that doubles as
// the app handle. It also gets a one-channel 16 kHz float fake audio host and a recording
// keyboard, both wired into the dictation services below.
class Logout : public testing::Test {
 protected:
  Logout() {
    (void)dictation::take_dictation_session();
    dictation::LAST_TOGGLE_MS = 0;
    services.audio = audio;
    services.typing.typing = keyboard.platform();
    // No foreground application is ever reported to the dictation.
    services.foreground = [] { return std::optional<platform::ForegroundApp>(); };
    services.timings.debounce_ms = 0;
    // Both finish limits are one second, so stopping a dictation during sign-out cannot hold a
    // test for long.
    services.timings.stream_finish_limit = 1000ms;
    services.timings.typing_finish_limit = 1000ms;
  }

  ~Logout() override {
    // A session still running is told to stop through its stop channel, and the test then waits
    // until the fake capture, if one was opened, is released. This keeps a capture from outliving
    // its fixture.
    if (auto running = dictation::take_dictation_session()) running->stop.send(true);
    eventually([this] { return !audio.capture() || audio.capture()->released(); });
  }

  // Writes a default configuration with the given server and token. A failing ASSERT_TRUE in this
  // void helper returns only from the helper, not from the test.
  void sign_in(std::string server_url, std::string token) {
    Config config = default_config();
    config.server_url = std::move(server_url);
    config.auth_token = std::move(token);
    ASSERT_TRUE(write_config(config));
  }

  // Runs logout on the fixture's runtime and blocks the calling thread until it yields its result.
  Result<void, std::string> sign_out() { return test::block_on(runtime, logout(app, deps)).value(); }

  test::TempHome home;
  rt::Runtime runtime{4};
  std::shared_ptr<test::FakeDesktop> desktop = test::FakeDesktop::create(runtime);
  platform::AppHandle app = desktop;
  test::FakeAudioHost audio{test::input_config(1, 16000, platform::SampleFormat::F32)};
  test::RecordingPlatform keyboard;
  dictation::DictationServices services;
  LogoutDeps deps;
};

TEST_F(Logout, WhileDictatingStopsTheDictationHidesTheOverlayAndRevokesTheOldToken) {
  test::FakeSpeechServer speech;
  // The first connection is the dictation stream, which waits for the end of the audio and then
  // finishes. The second connection answers the revocation POST with a bare 200.
  speech.add_script({test::fake_stt::wait_for_end_of_audio(), test::fake_stt::send_finished()});
  speech.add_script(test::ConnectionScript::reject(200));  // the revocation, a plain POST
  // The trailing slashes on the URL are still expected to reach the server as the single path
  // /auth/logout.
  sign_in(speech.server_url() + "///", "token-1");
  desktop->run_on_main([this] { dictation::toggle_dictation(app, services); });
  desktop->wait_main_idle();
  ASSERT_TRUE(dictation::dictation_running());
  // Waits until the stream has connected, so the sign-out meets a live dictation.
  ASSERT_TRUE(speech.wait_for_connections(1));

  ASSERT_TRUE(sign_out());
  EXPECT_FALSE(dictation::dictation_running());
  EXPECT_TRUE(audio.capture()->released());
  desktop->wait_main_idle();
  EXPECT_FALSE(desktop->window(dictation::OVERLAY_LABEL)->visible());
  EXPECT_EQ(load_config_or_default().auth_token, "");

  ASSERT_TRUE(speech.wait_for_connections(2));
  // Index 1 is the revocation, because index 0 is the dictation stream.
  const auto revocation = speech.connections()[1];
  EXPECT_EQ(revocation.target, "/auth/logout");
  EXPECT_THAT(revocation.headers,
              testing::Contains(std::pair<std::string, std::string>("Authorization", "Bearer token-1")));

  const std::string log = home.app_log();
  EXPECT_THAT(log, HasSubstr("받아쓰기 중단(외부 요청)"));
  EXPECT_THAT(log, Not(HasSubstr("서버 로그아웃 실패")));
  EXPECT_TRUE(log.ends_with("로그아웃: 로컬 토큰 제거 + 서버 취소 시도\n"));
  // The token itself must never appear in the log.
  EXPECT_THAT(log, Not(HasSubstr("token-1")));
}

TEST_F(Logout, ServerFailuresOnlyReachTheLog) {
  test::FakeHttpServer server;
  struct Case {
    std::string server_url;
    test::FakeResponse answer;
    std::string log;
  };
  // The first case is a 401 with a JSON body. The second points at port 1 on localhost, where the
  // connection fails, so the fake server sees only the first request.
  const Case cases[] = {
      {server.url(), test::FakeResponse::json(401, R"({"detail":"expired"})"),
       "서버 로그아웃 실패(로컬은 완료): 로그아웃 서버 오류 401 Unauthorized\n"},
      {"http://127.0.0.1:1", test::FakeResponse::json(200, "{}"),
       "서버 로그아웃 실패(로컬은 완료): 로그아웃 서버 요청 실패\n"},
  };
  for (const auto& c : cases) {
    server.on("/auth/logout", c.answer);
    sign_in(c.server_url, " token-2 ");
    ASSERT_TRUE(sign_out());
    EXPECT_EQ(load_config_or_default().auth_token, "");
    // Appending "[" requires another log entry to follow the failure line, so the failure is
    // logged before the sign-out's closing entry.
    EXPECT_THAT(home.app_log(), HasSubstr(c.log + "[")) << c.log;
  }
  ASSERT_EQ(server.requests().size(), 1u);
  // The token goes out as stored; only the blank test trims it.
  EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer  token-2");
  EXPECT_EQ(server.requests()[0].method, "POST");
  // The connection error's own text stays out of the log; only the program's message appears.
  EXPECT_THAT(home.app_log(), Not(HasSubstr("Failed to connect")));
  // No dictation was running, so no stop is logged.
  EXPECT_THAT(home.app_log(), Not(HasSubstr("받아쓰기 중단")));
}

TEST_F(Logout, OnceTheHeadIsInOnlyTheStatusCountsAndTheBodyIsNotAwaited) {
  test::FakeHttpServer server;
  deps.timeout = 60s;
  // The leading "] " anchors the count to whole log entries.
  const std::string line =
      "] 서버 로그아웃 실패(로컬은 완료): 로그아웃 서버 오류 500 Internal Server Error\n";
  const auto lines = [&] {
    const std::string log = home.app_log();
    std::size_t n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  // Both answers send a 500 status line and headers. One body breaks off and the other never
  // arrives.
  const test::FakeResponse answers[] = {
      test::FakeResponse::cut_body(500, R"({"detail":"a body that breaks off"})"),
      test::FakeResponse::stall_body(500, R"({"detail":"a body that never comes"})")};
  for (std::size_t i = 0; i < std::size(answers); ++i) {
    server.on("/auth/logout", answers[i]);
    sign_in(server.url(), "token-4");
    auto done = std::async(std::launch::async, [this] { return sign_out(); });
    // Well before the time-out: the answer does not wait for a body it does not read.
    ASSERT_EQ(done.wait_for(deps.timeout / 2), std::future_status::ready) << i;
    EXPECT_TRUE(done.get()) << i;
    // Each iteration adds exactly one failure entry, so the count after iteration i is i + 1.
    EXPECT_EQ(lines(), i + 1) << home.app_log();
  }
}

TEST_F(Logout, WithoutATokenNoRequestIsMade) {
  test::FakeHttpServer server;
  // An empty token still goes through sign-out; only the server call is skipped.
  sign_in(server.url(), "");
  ASSERT_TRUE(sign_out());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(home.app_log().ends_with("로그아웃: 로컬 토큰 제거 + 서버 취소 시도\n"));
}

TEST_F(Logout, AConfigurationThatCannotBeWrittenFailsWithoutCallingTheServer) {
  test::FakeHttpServer server;
  sign_in(server.url(), "token-3");
  // The overlay window exists beforehand, so hiding it on failure can be checked.
  ASSERT_TRUE(desktop->build_window({.label = std::string(dictation::OVERLAY_LABEL)}));
  // The configuration now lives in an earlier product folder, and a file stands where the
  // current folder would be created: the token can be read but not cleared.
  const auto current = current_config_path();
  const auto earlier = config_paths().back();
  std::filesystem::create_directories(earlier.parent_path());
  std::filesystem::rename(current, earlier);
  std::filesystem::remove_all(current.parent_path());
  // A plain file takes the place of the current configuration folder, so writing the cleared
  // configuration there fails.
  test::write_file(current.parent_path(), "in the way");
  ASSERT_EQ(load_config_or_default().auth_token, "token-3");

  auto result = sign_out();
  // Clearing the local token fails before any server call, so the result carries an IO error and
  // no request is made.
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), testing::StartsWith("IO 오류: "));
  EXPECT_TRUE(server.requests().empty());
  desktop->wait_main_idle();
  // The overlay is hidden even though the sign-out failed.
  EXPECT_FALSE(desktop->window(dictation::OVERLAY_LABEL)->visible());
  // The sign-out's closing log entry is written only when it succeeds.
  EXPECT_THAT(home.app_log(), Not(HasSubstr("로그아웃: 로컬 토큰 제거")));
}

}  // namespace
}  // namespace vekora::account
