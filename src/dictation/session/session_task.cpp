#include "dictation/session/session_task.hpp"

#include "config/config_store.hpp"
#include "core/unicode.hpp"
#include "dictation/session/overlay.hpp"
#include "dictation/session/stream_task.hpp"
#include "dictation/session/toggle.hpp"
#include "dictation/shared_state.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"

namespace vekora::dictation {

SttSettings speech_settings(const DictationSettings& settings) {
  std::vector<std::string> hints;
  hints.reserve(settings.language_hints.size());
  for (const auto& hint : settings.language_hints) hints.push_back(unicode::to_lower(hint));
  const bool strict = hints.size() == 1;
  return {settings.server_url,      settings.auth_token, settings.terms,
          settings.context_general, std::move(hints),    strict};
}

rt::Task<void> session_task(platform::AppHandle app, DictationSettings settings,
                            rt::BoundedReceiver<AudioChunk> audio_chunks, rt::WatchSender<bool> stop_tx,
                            rt::WatchReceiver<bool> stop_rx, DictationServices services) {
  rt::Runtime& runtime = app->runtime();
  auto [text_tx, text_rx] = rt::unbounded_channel<TranscriptUpdate>();

  RunSpeechSession run_session =
      [stt = speech_settings(settings), timings = services.stt_timings, trust = services.trust](
          bool& connected, rt::BoundedReceiver<AudioChunk>& chunks,
          rt::UnboundedSender<TranscriptUpdate> final_text, std::vector<AudioChunk> pre_roll) {
        return run_stt_session(stt, connected, dictation_state().HIBERNATING, chunks, std::move(final_text),
                               std::move(pre_roll), timings, trust);
      };
  auto stream = runtime.spawn(
      stream_task({app, std::move(audio_chunks), std::move(stop_tx), std::move(text_tx)},
                  {std::move(run_session), [] { (void)clear_auth_token(); }, services.timings}));

  auto finish_now = std::make_shared<std::atomic<bool>>(false);
  auto typing = runtime.spawn(typing_worker(runtime, settings.server_url, settings.auth_token, settings.llm,
                                            std::move(text_rx), finish_now, services.typing));

  // A press, signing out, the standby limit or the stream's own end.
  co_await stop_rx.changed();
  finish_now->store(true);
  stop_rx.release();

  // Present when the dictation ended by itself. Releasing it joins the capture thread, which
  // may wait for the stream to take a chunk: on the blocking pool, and not waited for, since a
  // stream stuck on the network takes none until it is cut off below.
  if (auto session = take_dictation_session()) {
    auto release = [s = std::make_shared<DictationSession>(std::move(*session))]() mutable { s.reset(); };
    (void)runtime.spawn(runtime.spawn_blocking(std::move(release)));
  }

  // Window work is handed to the main thread, not waited for: the main thread may itself be
  // waiting (stopping the capture after a press) for the stream that is cut off below.
  (void)app->run_on_main([app] {
    if (auto overlay = app->get_window(OVERLAY_LABEL)) (void)overlay->hide();
  });

  // A stream that ended by itself has already finished here (its stop came last), with its
  // notice; a stopped one gives none.
  auto ended = co_await stream.join_for(services.timings.stream_finish_limit);
  if (!ended) {
    log_line("받아쓰기 마무리 시간 초과 — 남은 결과 버림");
    stream.abort();
  } else if (*ended && **ended) {
    (void)app->run_on_main(
        [app, notice = std::move(***ended)] { show_overlay_notice(app, notice.text, notice.open_settings); });
  }
  if (!co_await typing.join_for(services.timings.typing_finish_limit)) {
    log_line("타이핑 마무리 시간 초과");
    typing.abort();
  }
}

}  // namespace vekora::dictation
