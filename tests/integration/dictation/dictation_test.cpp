// Whole dictations from the hotkey press to the typed text and back, with every part of the
// program real but the platform: the fake desktop, a fake sound library (16 kHz mono),
// a recording keyboard, and the fake speech server on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "config/config_store.hpp"
#include "core/clock.hpp"
#include "dictation/session/overlay.hpp"
#include "dictation/session/stream_end.hpp"
#include "dictation/session/stream_task.hpp"
#include "dictation/session/toggle.hpp"
#include "dictation/shared_state.hpp"
#include "runtime/runtime.hpp"
#include "support/fake_audio_host.hpp"
#include "support/fake_desktop.hpp"
#include "support/fake_speech_server.hpp"
#include "support/recording_keyboard.hpp"
#include "support/temp_home.hpp"

namespace vekora::dictation {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fake = test::fake_stt;

// Polls the condition every 2 ms and gives up only once a check has failed after the deadline. The
// condition always runs at least once, and a condition that turns true on the last check still
// counts. The default 10 s allows about 5000 checks.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Each test gets a new fixture. Members are built in declaration order, so `services` (declared
// last) can be filled from `audio`, `keyboard` and `server` in the constructor body. They are
// destroyed in reverse, and only after the destructor body has stopped the dictation, so the fakes
// outlive the session.
class Dictation : public ::testing::Test {
 protected:
  // Clears the process-wide dictation state that an earlier test may have left: a session still
  // registered, the overlay state, the last toggle time and the shared dictation flags. Without
  // this, a test's first press could be judged against the previous test's press or session.
  Dictation() {
    (void)take_dictation_session();
    reset_overlay_state();
    LAST_TOGGLE_MS = 0;
    reset_dictation_state();
    services.audio = audio;
    services.typing.typing = keyboard.platform();
    // Counts each foreground query and reports no application. That is why the overlay state
    // carries an empty app name and a null icon, and why the indicator test can check that the
    // count stays at zero.
    services.foreground = [this] {
      ++foreground_queries;
      return std::optional<platform::ForegroundApp>();
    };
    // Short ticks and waits keep folds, reconnects and cut-offs within milliseconds, so tests that
    // wait for them stay far below `eventually`'s 10 s.
    services.stt_timings = {.keepalive_interval = 10s, .session_tick = 10ms, .fold_confirm_timeout = 300ms};
    services.timings.debounce_ms = 0;  // tests that press quickly; the debounce has its own
    services.timings.silence_tick = 20ms;
    services.timings.hibernation_tick = 10ms;
    // Three delays mean one first attempt plus three retries. That gives the four connections of
    // the 1011 case and the "재연결 시도 3/3" log line of the unreachable-server test.
    services.timings.reconnect_delays = {20ms, 20ms, 20ms};
    services.timings.stream_finish_limit = 1000ms;
    services.timings.typing_finish_limit = 1000ms;
    // Every test starts from a saved configuration that points at the fake server. The opacity of
    // 255 reaches the overlay as 100, as the `overlay_state` payloads below show.
    Config config = default_config();
    config.server_url = server.server_url();
    config.auth_token = "token-1";
    config.indicator_opacity = 255;
    save(config);
  }

  // Waits, for at most `eventually`'s 10 s, until the microphone is released or was never opened.
  // The result is not checked, so the destructor does not fail the test itself.
  ~Dictation() override {
    // No dictation outlives its test.
    if (auto running = take_dictation_session()) running->stop.send(true);
    eventually([this] { return !audio_capture() || audio_capture()->released(); });
  }

  // An ASSERT in a helper that returns `void` marks the test failed but only leaves `save`; the
  // caller goes on.
  void save(const Config& config) { ASSERT_TRUE(write_config(config)); }

  // Runs the toggle on the desktop's main thread, as a hotkey would. It then waits for that thread
  // to go idle, so whatever the toggle did there is finished before the test looks.
  void press() {
    desktop->run_on_main([this] { toggle_dictation(app, services); });
    desktop->wait_main_idle();
  }

  // Null until a dictation has opened the microphone. `ended` and the configuration tests rely on
  // that.
  std::shared_ptr<test::FakeCapture> audio_capture() const { return audio.capture(); }

  // A dictation has ended: its microphone released and its overlay hidden again.
  bool ended() {
    // `dictation_running()` alone is not enough: the microphone must also be released, so a press
    // that stopped nothing does not look like a finished dictation.
    return eventually(
        [this] { return audio_capture() && audio_capture()->released() && !dictation_running(); });
  }

  std::string log() { return home.app_log(); }

  test::TempHome home;
  rt::Runtime runtime{4};
  std::shared_ptr<test::FakeDesktop> desktop = test::FakeDesktop::create(runtime);
  platform::AppHandle app = desktop;
  test::FakeAudioHost audio{test::input_config(1, 16000, platform::SampleFormat::F32)};
  test::RecordingPlatform keyboard;
  test::FakeSpeechServer server;
  std::atomic<int> foreground_queries{0};
  DictationServices services;
};

TEST_F(Dictation, SpeechIsStreamedAndTheRecognisedTextTypedUntilTheNextPressStopsIt) {
  // The server waits for 3200 bytes, which is 100 ms at 32 bytes a millisecond. It then sends one
  // final and one non-final token. Only the final one is typed before the stop; the non-final "
  // 반가워요" appears only as the final " 반가워요." after the end of audio.
  server.add_script({fake::wait_for_audio_bytes(3200),
                     fake::send_tokens({{"안녕하세요", true, 0, 500}, {" 반가워요", false, 600, 900}}),
                     fake::wait_for_end_of_audio(),
                     fake::send_tokens({{" 반가워요.", true, 600, 900}}, true)});
  press();
  ASSERT_TRUE(audio_capture());
  EXPECT_EQ(desktop->built_windows().size(), 1u);  // the overlay
  EXPECT_EQ(desktop->payloads("overlay_state"),
            (std::vector<std::string>{R"({"app_name":"","app_icon":null,"opacity":100})"}));
  // 300 ms of tone is more than the 3200 bytes the script waits for, so the first tokens come
  // while the dictation still runs.
  audio_capture()->push_tone(300);
  ASSERT_TRUE(eventually([&] { return keyboard.record->all() == "안녕하세요"; }));

  press();  // stop: the microphone goes first, the server then sees the end of the audio
  EXPECT_TRUE(audio_capture()->released());
  ASSERT_TRUE(ended());
  ASSERT_TRUE(eventually([&] { return keyboard.record->all() == "안녕하세요 반가워요."; }));
  EXPECT_TRUE(eventually([&] { return !desktop->window("overlay")->visible(); }));
  const auto c = server.connection(0);
  EXPECT_EQ(c.target, "/stt?token=token-1");
  EXPECT_EQ(c.count_end_of_audio(), 1u);
  // The first term is the 300 ms tone at 32 bytes a millisecond (9600). The bound works out to
  // 9600 + 9600 - 3200 = 16000 bytes.
  EXPECT_GE(c.binary_bytes(), 300u * 32 + 9600 - 3200);
  const std::string text = log();
  for (const char* line : {"토글 입력", "받아쓰기 시작", "받아쓰기 종료(수동 토글)", "마침표 유지(종료)"}) {
    EXPECT_THAT(text, HasSubstr(line));
  }
  EXPECT_FALSE(pending_overlay_notice());  // no end notice for a stopped dictation
}

TEST_F(Dictation, TheOverlayHearsOfEachNewDictationBeforeItShows) {
  // A shown window paints what its page drew last until the page has the new state: the
  // previous dictation's application, unless the state came first.
  for (int round = 0; round < 2; ++round) {
    // Only the entries this press added are compared. The second round is the one where a previous
    // dictation's state exists to be shown.
    const std::size_t start = desktop->timeline().size();
    press();
    const auto timeline = desktop->timeline();
    const std::vector<std::string> since(timeline.begin() + static_cast<std::ptrdiff_t>(start), timeline.end());
    // Yields `since.size()` for a missing entry, which is why "overlay show" is asserted present
    // before the order is compared.
    const auto at = [&](const char* entry) { return std::find(since.begin(), since.end(), entry) - since.begin(); };
    ASSERT_LT(at("overlay show"), std::ssize(since)) << round;
    EXPECT_LT(at("emit overlay_state"), at("overlay show")) << round << ": " << ::testing::PrintToString(since);
    press();
    ASSERT_TRUE(ended());
  }
}

TEST_F(Dictation, PressesCloserThanTheDebounceAreIgnoredEvenWhenIgnored) {
  services.timings.debounce_ms = 500;
  // Without a configuration, a press that acts fails to load it, so acting and ignored presses
  // differ only in their log lines.
  std::filesystem::remove(current_config_path());  // every acting press only shows a notice
  press();
  // 300 ms later, then 700 ms after the first (400 ms after the second): both ignored.
  LAST_TOGGLE_MS = wall_clock_ms() - 300;
  press();
  LAST_TOGGLE_MS = wall_clock_ms() - 400;
  press();
  LAST_TOGGLE_MS = wall_clock_ms() - 600;
  // 600 ms ≥ 500 ms acts, while 300 and 400 ms are below the debounce. The last press sees a
  // negative gap of -60000 ms and is ignored as well.
  press();                                   // acts
  LAST_TOGGLE_MS = wall_clock_ms() + 60000;  // the clock was set back since
  press();
  const std::string text = log();
  auto count = [&](const std::string& line) {
    std::size_t n = 0;
    for (auto pos = text.find(line); pos != std::string::npos; pos = text.find(line, pos + 1)) ++n;
    return n;
  };
  // Five presses: the first and the 600 ms one act (two load failures), and the other three are
  // ignored.
  EXPECT_EQ(count("토글 입력"), 5u);
  EXPECT_EQ(count("토글 무시(연타)"), 3u);
  EXPECT_EQ(count("config load 실패: "), 2u);
}

TEST_F(Dictation, AConfigurationThatCannotStartADictationShowsItsNotice) {
  struct Case {
    std::function<void()> arrange;
    std::string_view notice;
    std::string log_line;
  };
  // The third token is made of an ordinary space and U+3000, an ideographic space, so a token that
  // is blank after trimming counts as missing.
  const Case cases[] = {
      {[] { std::filesystem::remove(current_config_path()); }, NOTICE_CONFIG_NOT_FOUND,
       "config load 실패: 설정 파일을 찾을 수 없습니다: "},
      {[] { test::write_file(current_config_path(), "{ not json"); }, NOTICE_CONFIG_UNREADABLE,
       "config load 실패: 설정 파일 파싱 실패: "},
      {[] { test::write_file(current_config_path(), "{\"auth_token\":\" \\u3000 \"}"); },
       NOTICE_LOGIN_REQUIRED,
       "config load 실패: 서버 주소와 인증 토큰이 필요합니다 (설정창에서 Google 로그인)"},
  };
  for (const auto& c : cases) {
    c.arrange();
    press();
    EXPECT_EQ(take_overlay_notice(), (OverlayNotice{std::string(c.notice), true}));
    EXPECT_THAT(log(), HasSubstr(c.log_line));
  }
  // None of the configuration failures reaches the microphone or sets an overlay state.
  EXPECT_FALSE(audio_capture());  // the microphone was never opened
  EXPECT_FALSE(overlay_state());
}

TEST_F(Dictation, NoMicrophoneShowsItsNoticeWithoutTheSettingsAction) {
  // A host built with no configuration has no default input device, which the log line below
  // quotes.
  test::FakeAudioHost no_device{std::nullopt};
  services.audio = no_device;
  press();
  EXPECT_EQ(take_overlay_notice(), (OverlayNotice{std::string(NOTICE_MIC_UNAVAILABLE), false}));
  EXPECT_THAT(log(), HasSubstr("마이크 캡처 실패: no default input device"));
  // The start reset the overlay state before opening the microphone failed, and the failure leaves
  // it as it is.
  EXPECT_EQ(overlay_state(), (OverlayState{"", std::nullopt, 100}));  // the reset stays
  EXPECT_FALSE(dictation_running());
  EXPECT_EQ(server.connection_count(), 0u);
}

TEST_F(Dictation, WithoutTheIndicatorNoOverlayNorTrackerButTheTimersRun) {
  Config config = load_config_or_default();
  config.show_indicator = false;
  save(config);
  press();
  // Audio levels are still emitted with the indicator off, which shows that the dictation's timers
  // run.
  ASSERT_TRUE(eventually([&] { return desktop->payloads("audio_level").size() >= 3; }));
  // After 700 ms the foreground tracker would have queried at least once had it been started.
  std::this_thread::sleep_for(700ms);  // longer than the tracker's period
  EXPECT_TRUE(desktop->built_windows().empty());
  EXPECT_TRUE(desktop->payloads("overlay_state").empty());
  EXPECT_TRUE(desktop->payloads("overlay_silence").empty());
  EXPECT_EQ(foreground_queries, 0);
  EXPECT_THAT(log(), HasSubstr("인디케이터 숨김(설정)"));
  press();
  EXPECT_TRUE(ended());
}

TEST_F(Dictation, TheStrictnessFlagComesFromTheNumberOfHints) {
  struct Case {
    std::vector<std::string> hints;
    bool stored_strict;
    std::string sent;
  };
  // Hints are sent lowercased. The strict flag sent is true only with exactly one hint, whatever
  // value was stored: ["KO","en"] stored true is sent false, and ["Ko"] stored false is sent true.
  const Case cases[] = {
      {{"KO", "en"}, true, R"("language_hints":["ko","en"],"language_hints_strict":false)"},
      {{"Ko"}, false, R"("language_hints":["ko"],"language_hints_strict":true)"},
  };
  std::size_t index = 0;
  for (const auto& c : cases) {
    Config config = load_config_or_default();
    config.language_hints = c.hints;
    config.language_hints_strict = c.stored_strict;
    save(config);
    server.add_script({fake::wait_for_end_of_audio(), fake::send_finished()});
    press();
    // The first message of each connection is the configuration that carries the hints.
    ASSERT_TRUE(server.wait_for(index, [](const test::ConnectionRecord& r) { return !r.messages.empty(); }));
    EXPECT_THAT(server.connection(index).messages[0].payload, HasSubstr(c.sent));
    press();
    ASSERT_TRUE(ended());
    ++index;
  }
}

TEST_F(Dictation, AStreamThatEndsByItselfEndsTheDictationAndTheNextPressStartsANewOne) {
  // The server finishes at once, so the dictation ends without a second press and shows no notice.
  server.add_script({fake::send_finished()});
  press();
  ASSERT_TRUE(ended());
  EXPECT_FALSE(pending_overlay_notice());
  server.add_script({fake::wait_for_end_of_audio(), fake::send_finished()});
  press();
  ASSERT_TRUE(server.wait_for_connections(2));
  // The second dictation may already be over if the server finished it, so either state is
  // accepted.
  EXPECT_TRUE(dictation_running() || server.connection_count() == 2);
  press();
  EXPECT_TRUE(ended());
}

TEST_F(Dictation, ARejectedTokenIsClearedEverywhereAndTheUserAskedToSignInAgain) {
  // A 4001 close clears the saved token, emits `auth_expired` with a null payload and is not
  // retried.
  server.add_script({fake::close(4001, "invalid token")});
  press();
  ASSERT_TRUE(ended());
  EXPECT_EQ(load_config_or_default().auth_token, "");
  EXPECT_EQ(desktop->payloads("auth_expired"), (std::vector<std::string>{"null"}));
  ASSERT_TRUE(eventually([&] { return pending_overlay_notice().has_value(); }));
  EXPECT_EQ(take_overlay_notice(), (OverlayNotice{std::string(NOTICE_LOGIN_EXPIRED), true}));
  EXPECT_THAT(log(), HasSubstr("[stt] 스트림 종료: STT websocket closed: code=4001 invalid token (4001)"));
  EXPECT_EQ(server.connection_count(), 1u);  // not retried
}

TEST_F(Dictation, ServerTroubleAndBlockedAccountsEndWithTheirNotices) {
  struct Case {
    fake::Step close;
    std::size_t sessions;
    std::string notice;
  };
  // The default script applies to every connection, retries included. 4004 is not retried (one
  // session), while 1011 is retried through the three fixture delays (four sessions). `seen`
  // removes the earlier case's connections from the count.
  const Case cases[] = {
      {fake::close(4004, "blocked"), 1, notice_account_blocked()},
      {fake::close(1011, "upstream"), 4, std::string(NOTICE_SERVER_PROBLEM)},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    server.set_default_script({c.close});
    press();
    ASSERT_TRUE(ended());
    EXPECT_EQ(server.connection_count() - seen, c.sessions);
    seen = server.connection_count();
    ASSERT_TRUE(eventually([&] { return pending_overlay_notice().has_value(); }));
    EXPECT_EQ(take_overlay_notice()->text, c.notice);
  }
}

TEST_F(Dictation, AServerThatCannotBeReachedIsTriedFourTimes) {
  Config config = load_config_or_default();
  config.server_url = "http://127.0.0.1:1";
  save(config);
  press();
  ASSERT_TRUE(ended());
  const std::string text = log();
  EXPECT_THAT(text, HasSubstr("[stt] 재연결 시도 3/3"));
  EXPECT_THAT(text, HasSubstr("failed to connect to STT server"));
  ASSERT_TRUE(eventually([&] { return pending_overlay_notice().has_value(); }));
  EXPECT_EQ(take_overlay_notice()->text, std::string(NOTICE_CANNOT_CONNECT));
}

TEST_F(Dictation, AStopDuringAReconnectDelayEndsAtOnceWithoutANotice) {
  // Delays of 10 s make the 3 s bound below possible only if the stop cuts the pending delay
  // short.
  services.timings.reconnect_delays = {10s, 10s, 10s};
  server.add_script({fake::drop_connection()});
  press();
  ASSERT_TRUE(eventually([&] { return log().find("[stt] 재연결 시도 1/3") != std::string::npos; }));
  const auto t0 = std::chrono::steady_clock::now();
  press();
  ASSERT_TRUE(ended());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
  // Gives a late notice time to appear before checking that none came.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(pending_overlay_notice());
}

TEST_F(Dictation, SilenceFoldsTheConnectionAndSpeechWakesItWithTheHeldAudio) {
  // With these timings, 100 ms of silence is followed by the fold on its own as time passes. The
  // first script serves the folded connection and the second serves the one the speech wakes.
  services.timings.countdown_ms = 200;
  services.timings.hibernate_ms = 400;
  server.add_script({fake::wait_for_end_of_audio(), fake::send_finished()});  // the fold
  server.add_script({fake::wait_for_end_of_audio(), fake::send_finished()});  // after the wake
  press();
  audio_capture()->push_silence(100);
  ASSERT_TRUE(server.wait_for_end(0));  // folded after the silence
  EXPECT_TRUE(dictation_state().HIBERNATING);
  EXPECT_THAT(log(), HasSubstr("하이버네이션 — 연결 접기(무음 지속)"));
  EXPECT_EQ(desktop->payloads("overlay_silence").back(), R"({"seconds_left":-1,"state":"waiting"})");

  // 100 pushes of 10 ms give 1 s of silence and 1 s of tone. The new connection's 48000 bytes are
  // 1500 ms at 32 bytes a millisecond, which matches the held 1.5 s.
  for (int i = 0; i < 100; ++i) audio_capture()->push_silence(10);  // held, but only the latest 1.5 s
  for (int i = 0; i < 100; ++i) audio_capture()->push_tone(10);
  ASSERT_TRUE(server.wait_for_connections(2));
  EXPECT_THAT(log(), HasSubstr("하이버네이션 해제 — 말 시작, 재연결"));
  EXPECT_FALSE(dictation_state().HIBERNATING);
  // The new connection first gets the held audio (sent right after its configuration).
  ASSERT_TRUE(server.wait_for(1, [](const test::ConnectionRecord& r) { return r.binary_bytes() >= 48000; }));
  press();
  EXPECT_TRUE(ended());
}

TEST_F(Dictation, TheStandbyLimitEndsAFoldedDictation) {
  services.timings.countdown_ms = 100;
  services.timings.hibernate_ms = 200;
  services.timings.standby_limit = 300ms;
  // After the fold, nothing wakes the dictation, so only the 300 ms standby limit can end it.
  server.add_script({fake::wait_for_end_of_audio(), fake::send_finished()});
  press();
  ASSERT_TRUE(ended());
  EXPECT_THAT(log(), HasSubstr("대기 10분 경과 — 세션 종료"));
  EXPECT_FALSE(pending_overlay_notice());
}

TEST_F(Dictation, AServerThatNeverFinishesIsCutOffAfterTheWait) {
  services.timings.stream_finish_limit = 300ms;
  // An empty script takes the connection and never finishes, so only the 300 ms finish limit ends
  // the stop.
  server.add_script({});  // silent: never says "finished"
  press();
  ASSERT_TRUE(server.wait_for_connections(1));
  press();
  ASSERT_TRUE(eventually(
      [&] { return log().find("받아쓰기 마무리 시간 초과 — 남은 결과 버림") != std::string::npos; }));
  EXPECT_TRUE(ended());
}

// A speech server that takes the connection and never answers: the stream takes no audio, the
// microphone's thread waits with a full channel, and the press that stops the dictation waits
// for it on the main thread. The cut-off of the stream must still come and free them all.
TEST_F(Dictation, AStreamStuckOnTheNetworkIsCutOffAlsoWhileTheMainThreadWaitsForTheMicrophone) {
  services.timings.stream_finish_limit = 300ms;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The zero port left by value-initialising `address` makes `bind` pick a free port, which
  // `getsockname` then reads back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(listener, 4), 0);  // the kernel completes connections nobody accepts
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  Config config = default_config();
  config.server_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  config.auth_token = "token-1";
  save(config);

  press();
  ASSERT_TRUE(audio_capture());
  // Ten chunks more than the channel holds, because the stream sends nothing, fill it and leave
  // the capture thread blocked on delivery.
  for (std::size_t i = 0; i < AUDIO_CHUNKS_CAPACITY + 10; ++i) audio_capture()->push_silence(10);
  ASSERT_TRUE(eventually([&] { return audio_capture()->delivered() >= AUDIO_CHUNKS_CAPACITY; }));
  EXPECT_FALSE(audio_capture()->wait_delivered(100ms)) << "the microphone's thread should wait";

  // No `wait_main_idle` here, since the main thread is expected to block on the microphone until
  // the cut-off frees it.
  desktop->run_on_main([this] { toggle_dictation(app, services); });
  EXPECT_TRUE(eventually(
      [&] { return log().find("받아쓰기 마무리 시간 초과 — 남은 결과 버림") != std::string::npos; }));
  EXPECT_TRUE(ended());
  EXPECT_TRUE(eventually([&] { return !desktop->window("overlay")->visible(); }));
  ::close(listener);
}

TEST_F(Dictation, APressWhileTheOverlayIsFirstBuiltWinsAndTheOuterStartIsDropped) {
  // Building the overlay the first time runs a nested main loop in which another press can
  // arrive: here the fake desktop delivers it while it builds the window.
  server.set_default_script({fake::wait_for_end_of_audio(), fake::send_finished()});
  bool nested = false;
  desktop->on_window_built([&](test::FakeWindow&) {
    // `std::exchange` lets only the first window build press, so the nested toggle cannot press
    // again.
    if (std::exchange(nested, true)) return;
    toggle_dictation(app, services);  // on the main thread, inside the outer press
  });
  press();
  EXPECT_THAT(log(), HasSubstr("세션 레이스로 신규 세션 폐기"));
  ASSERT_TRUE(dictation_running());  // the nested one runs
  // Both starts built an audio stream; the outer one is the start that gets dropped.
  EXPECT_EQ(audio.streams_built(), 2u);
  press();
  EXPECT_TRUE(ended());
}

// Counts the entries of a directory, used on /proc/self to count threads and open descriptors.
std::size_t entries_in(const char* folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST_F(Dictation, ManyDictationsLeaveNoThreadOrDescriptorBehind) {
  server.set_default_script({fake::wait_for_end_of_audio(), fake::send_finished()});
  auto cycle = [&](std::size_t index) {
    press();
    ASSERT_TRUE(server.wait_for_connections(index + 1));
    audio_capture()->push_tone(20);
    press();
    ASSERT_TRUE(ended());
    ASSERT_TRUE(server.wait_for_end(index));
  };
  // The first dictation builds the overlay and starts the pools' threads.
  cycle(0);
  // The baseline is taken only after the first dictation has built the overlay and started the
  // pools, and after a pause. The following 100 cycles must then not raise either count.
  std::this_thread::sleep_for(200ms);
  const std::size_t threads = entries_in("/proc/self/task"), fds = entries_in("/proc/self/fd");
  for (std::size_t i = 1; i <= 100; ++i) cycle(i);
  // The periodic tasks end within one of their periods.
  EXPECT_TRUE(eventually([&] { return entries_in("/proc/self/task") <= threads; }))
      << entries_in("/proc/self/task");
  EXPECT_TRUE(eventually([&] { return entries_in("/proc/self/fd") <= fds; })) << entries_in("/proc/self/fd");
}

}  // namespace
}  // namespace vekora::dictation
