#include "dictation/session/toggle.hpp"

#include <algorithm>

#include "core/clock.hpp"
#include "core/slot.hpp"
#include "dictation/session/overlay.hpp"
#include "dictation/session/session_task.hpp"
#include "dictation/shared_state.hpp"
#include "log/log.hpp"
#include "protocol/events.hpp"
#include "runtime/runtime.hpp"

namespace vekora::dictation {

std::atomic<std::uint64_t> LAST_TOGGLE_MS{0};

namespace {

// Taken out (and so stopped) by whoever ends the dictation first.
Slot<DictationSession> SESSION;

// Stops a running dictation: its microphone first (the capture thread is joined), so that
// the speech side sees the end of the audio.
void stop_session(DictationSession session, std::string_view log_message) {
  session.stop.send(true);
  session.stream.reset();
  session.stop.release();
  log_line(log_message);
}

DictationSettings dictation_settings(Config config) {
  return {std::move(config.server_url),    std::move(config.auth_token),     std::move(config.terms),
          std::move(config.language_hints), std::move(config.context_general), std::move(config.llm)};
}

}  // namespace

bool dictation_running() { return SESSION.has_value(); }

std::optional<DictationSession> take_dictation_session() { return SESSION.take(); }

std::string_view config_error_notice(const ConfigError& error) {
  if (error.keyring) return NOTICE_KEYRING_HELD_BACK;
  switch (error.kind) {
    case ConfigError::Kind::NotFound: return NOTICE_CONFIG_NOT_FOUND;
    case ConfigError::Kind::Parse:
    case ConfigError::Kind::Io: return NOTICE_CONFIG_UNREADABLE;
    case ConfigError::Kind::MissingAuth: return NOTICE_LOGIN_REQUIRED;
  }
  return NOTICE_CONFIG_UNREADABLE;
}

void stop_dictation(const platform::AppHandle&) {
  if (auto running = SESSION.take()) stop_session(std::move(*running), "받아쓰기 중단(외부 요청)");
}

namespace {

// A start that waits for the session key, by its number; 0 when none waits. A press meanwhile
// calls it off, as a press during a dictation stops that.
std::atomic<std::uint64_t> PENDING_START{0};
std::atomic<std::uint64_t> STARTS{0};

void start_dictation(const platform::AppHandle& app, const DictationServices& services) {
  auto config = load_config_strict();
  if (!config) {
    log_line("config load 실패: " + config.error().message());
    show_overlay_notice(app, config_error_notice(config.error()), !config.error().keyring);
    return;
  }

  const OverlayState overlay_state{"", std::nullopt, std::min<std::uint8_t>(config->indicator_opacity, 100)};
  set_overlay_state(overlay_state);

  auto [chunks_tx, chunks_rx] = rt::bounded_channel<AudioChunk>(AUDIO_CHUNKS_CAPACITY);
  auto stream = start_capture(std::move(chunks_tx), services.audio.get());
  if (!stream) {
    log_line("마이크 캡처 실패: " + stream.error().message());
    show_overlay_notice(app, NOTICE_MIC_UNAVAILABLE, false);
    return;
  }

  log_line("받아쓰기 시작");
  dictation_state().HIBERNATING.store(false);
  auto [stop_tx, stop_rx] = rt::watch_channel(false);
  dictation_state().LAST_VOICE_MS.store(wall_clock_ms());

  rt::Runtime& runtime = app->runtime();
  runtime.spawn(silence_timer(app, stop_tx, config->show_indicator, services.timings));
  runtime.spawn(audio_level_emitter(app, stop_tx, services.timings));
  if (config->show_indicator) {
    runtime.spawn(foreground_app_tracker(app, stop_tx, services.foreground, services.timings));
    // The page hears of the new dictation before its window shows: a window that is shown again
    // paints what its page drew last (the previous dictation's application) until the page has
    // drawn the new state.
    (void)app->emit(protocol::events::OVERLAY_STATE, serialize_overlay_state(overlay_state));
    ensure_overlay(app);
  } else {
    log_line("인디케이터 숨김(설정)");
  }

  // Creating the overlay the first time runs a nested main loop, in which another press can
  // start a dictation before this one gets here: then this one is dropped whole.
  DictationSession session{std::move(*stream), stop_tx};
  if (!SESSION.put_if_empty(session)) {
    log_line("세션 레이스로 신규 세션 폐기");
    return;
  }
  runtime.spawn(session_task(app, dictation_settings(std::move(*config)), std::move(chunks_rx), std::move(stop_tx),
                             std::move(stop_rx), services));
}

// The first start of a run with a sealed token: the key comes from the keyring off the main
// thread, which meanwhile answers the tray, the overlay and the next press; the start goes on
// there once the key (or the keyring's refusal) is in, unless a press called it off.
rt::Task<void> start_once_the_key_is_in(platform::AppHandle app, DictationServices services,
                                        std::uint64_t start) {
  auto fetch = app->runtime().spawn_blocking(fetch_token_key);
  (void)co_await std::move(fetch);
  (void)app->run_on_main([app, services = std::move(services), start] {
    std::uint64_t waiting = start;
    if (PENDING_START.compare_exchange_strong(waiting, 0)) start_dictation(app, services);
  });
}

}  // namespace

void toggle_dictation(const platform::AppHandle& app, const DictationServices& services) {
  log_line("토글 입력");
  const std::uint64_t now = wall_clock_ms();
  const std::uint64_t previous = LAST_TOGGLE_MS.exchange(now);
  if (elapsed_ms(previous, now) < services.timings.debounce_ms) {
    log_line("토글 무시(연타)");
    return;
  }

  if (auto running = SESSION.take()) {
    stop_session(std::move(*running), "받아쓰기 종료(수동 토글)");
    return;
  }
  if (PENDING_START.exchange(0) != 0) {
    log_line("받아쓰기 시작 취소(키링 대기 중)");
    return;
  }

  if (token_key_need() == TokenKeyNeed::ToOpen) {
    const std::uint64_t start = ++STARTS;
    PENDING_START.store(start);
    log_line("키링 대기: 받아쓰기 시작");
    app->runtime().spawn(start_once_the_key_is_in(app, services, start));
    return;
  }
  start_dictation(app, services);
}

// Nothing of the desktop is needed to stop: the dictation's own end hides the overlay.
}  // namespace vekora::dictation
