/*
 * Runs one streaming speech-to-text session over a WebSocket. run_stt_session connects and sends
 * the configuration, then hands the connection to SttSession. Its run loop replays the pre-roll
 * audio, then each round polls four sources from a random start: server messages, microphone
 * chunks, a keepalive interval and a session tick. When none is ready it sleeps on a WaitSet until
 * a waker fires or the earlier timer comes due. Audio goes out as PCM frames of at least
 * PCM_FRAME_BYTES, and recognized tokens pass through the period rules onto final_text. The bool
 * result is true only when the session ended after a hibernation fold.
 */
#include "dictation/stt/stt_session.hpp"

#include <array>
#include <random>
#include <string>

#include "log/log.hpp"
#include "runtime/scope_exit.hpp"
#include "runtime/time.hpp"
#include "runtime/wait_set.hpp"

namespace vekora::dictation {

namespace {

// Logged when a tick finds hibernating set; the next line is logged when the fold times out
// without "finished".
constexpr std::string_view LOG_FOLD_START = "하이버네이션 — 연결 접기(무음 지속)";
constexpr std::string_view LOG_FOLD_UNCONFIRMED = "하이버네이션 — 확정 응답 없이 접음";
// Sent as a text frame on a keepalive tick when nothing has gone out for a whole keepalive
// interval.
constexpr std::string_view KEEPALIVE_MESSAGE = R"({"type":"keepalive"})";

// Set when the session ends, with its result.
using Ending = std::optional<Result<bool>>;

// Gives a value in [0, n-1]; n must not be 0, or n - 1 wraps. The engine is seeded once per
// thread.
unsigned random_start(unsigned n) {
  thread_local std::minstd_rand rng{std::random_device{}()};
  return std::uniform_int_distribution<unsigned>(0, n - 1)(rng);
}

// The end of the session for a message that ends the connection; none for a data message.
Ending connection_ending(const net::WsMessage& message) {
  // Text and Binary never end the session; every other kind becomes a failure that carries its
  // cause.
  switch (message.kind) {
    case net::WsMessage::Kind::Text:
    case net::WsMessage::Kind::Binary:
      return std::nullopt;
    case net::WsMessage::Kind::Close: {
      // 1005 is reported when the close carried no frame.
      const auto code = close_code_number(message.close_frame).value_or(1005);
      const auto text = close_frame_text(message.close_frame).value_or("");
      return fail(Error("STT websocket closed: code=" + std::to_string(code) + " " + text));
    }
    case net::WsMessage::Kind::End:
      return fail(Error("STT websocket closed unexpectedly"));
    case net::WsMessage::Kind::Failed:
      return fail(message.error.context("STT websocket receive error"));
  }
  // Reached only for a kind value outside the enumerators.
  return std::nullopt;
}

// A send failed. When the server had ended the connection meanwhile (a close, the end of the
// stream), the session ends as for that message: a close code is what the caller acts on, and
// the failed send is only its echo.
Result<bool> send_failed(net::WsConnection& connection, Error error) {
  // A close, end or receive failure already waiting takes precedence over the send error.
  if (auto message = connection.try_receive()) {
    if (auto ending = connection_ending(*message)) return std::move(*ending);
  }
  return fail(std::move(error));
}

// One live session. It borrows the connection, the audio channel and the transcript sender, and
// owns the timers, the period state and the partial PCM frame.
class SttSession {
 public:
  SttSession(net::WsConnection& connection, const std::atomic<bool>& hibernating,
             rt::BoundedReceiver<AudioChunk>& audio_chunks, rt::UnboundedSender<TranscriptUpdate>& final_text,
             const SttTimings& timings)
      : connection_(connection),
        hibernating_(hibernating),
        audio_chunks_(audio_chunks),
        final_text_(final_text),
        timings_(timings),
        keepalive_(timings.keepalive_interval),
        tick_(timings.session_tick) {
    // Created once the configuration is out. The keepalive's first tick, due at once, is
    // consumed so that the first check falls a period later; the session tick's first is not.
    keepalive_.poll();
    // Reserves one frame so the first appends to pcm_ do not reallocate.
    pcm_.reserve(PCM_FRAME_BYTES);
  }

  rt::Task<Result<bool>> run(std::vector<AudioChunk> pre_roll) {
    if (!pre_roll.empty()) {
      // Pre-roll is sent before any waker is set, so no live audio or server message is handled
      // until it is out.
      if (auto s = co_await replay(pre_roll); !s) co_return send_failed(connection_, s.error());
      // Swapping with an empty vector frees the pre-roll's storage, which clear() would keep.
      std::vector<AudioChunk>().swap(pre_roll);
      // Keepalive timing counts from the end of the replay.
      last_send_ = rt::Clock::now();
    }

    auto waits = co_await rt::WaitSet::create();
    connection_.set_receive_waker(waits.waker());
    audio_chunks_.set_waker(waits.waker());
    // Unregisters both wakers on every exit, including each co_return, so neither source keeps a
    // waker into a WaitSet that no longer exists.
    const rt::ScopeExit clear_wakers{[this] {
      connection_.set_receive_waker(rt::Waker());
      audio_chunks_.set_waker(rt::Waker());
    }};

    for (;;) {
      // Four sources, polled from a random start so that none has priority.
      const unsigned start = random_start(4);
      bool handled = false;
      Ending ending;
      // At most one source is handled per round; the next round draws a new start.
      for (unsigned k = 0; k < 4 && !handled; ++k) {
        switch ((start + k) % 4) {
          case 0:
            if (auto message = connection_.try_receive()) {
              handled = true;
              ending = on_server_message(*message);
            }
            break;
          case 1:
            // Once audio has ended, or a fold began, chunks are no longer read.
            if (!audio_ended_) {
              auto received = audio_chunks_.try_recv();
              if (!received.is_empty()) {
                handled = true;
                ending = co_await on_audio(std::move(received));
              }
            }
            break;
          case 2:
            if (keepalive_.poll()) {
              handled = true;
              ending = co_await on_keepalive_tick();
            }
            break;
          case 3:
            if (tick_.poll()) {
              handled = true;
              ending = co_await on_session_tick();
            }
            break;
        }
      }
      if (ending) co_return std::move(*ending);
      // Sleeps only when no source was ready. The deadline is the earlier of the two timers, so a
      // tick is never slept past.
      if (!handled) co_await waits.wait_until(rt::earliest(keepalive_.next(), tick_.next()));
    }
  }

 private:
  // The session's audio position in milliseconds (samples × 1000 ÷ 16000).
  std::uint64_t audio_position_ms() const { return sample_count_ * 1000 / STT_SAMPLE_RATE; }

  // Packs the pre-roll into frames of at least PCM_FRAME_BYTES and sends any remainder.
  // sample_count_ grows here too, so audio positions include the pre-roll. Twice a frame is
  // reserved because one chunk can push a nearly full buffer past a frame.
  rt::Task<Status> replay(const std::vector<AudioChunk>& pre_roll) {
    std::vector<std::uint8_t> buffer;
    buffer.reserve(2 * PCM_FRAME_BYTES);
    for (const auto& chunk : pre_roll) {
      sample_count_ += chunk.size();
      append_pcm(buffer, chunk);
      if (buffer.size() >= PCM_FRAME_BYTES) {
        if (auto s = co_await connection_.send_binary(buffer); !s)
          co_return fail(s.error().context("failed to send replay audio"));
        buffer.clear();
      }
    }
    if (!buffer.empty()) {
      if (auto s = co_await connection_.send_binary(buffer); !s)
        co_return fail(s.error().context("failed to send replay audio"));
    }
    co_return Status();
  }

  rt::Task<Ending> on_audio(rt::RecvResult<AudioChunk> received) {
    // A closed channel ends the audio exactly once; audio_ended_ stops further reads, and the
    // session then waits for the server's "finished".
    if (received.is_closed()) {
      // The microphone stream was released: finish the audio and wait for "finished".
      audio_ended_ = true;
      if (auto s = co_await send_end_of_audio(connection_, pcm_); !s)
        co_return send_failed(connection_, s.error());
      co_return std::nullopt;
    }
    {
      // The chunk lives only in this block; it is released once packed.
      const AudioChunk chunk = std::move(received).take();
      sample_count_ += chunk.size();
      append_pcm(pcm_, chunk);
    }
    // Example: chunks accumulate in pcm_ until it holds a frame; that frame is sent and cleared,
    // and the send counts as activity for the keepalive.
    if (pcm_.size() >= PCM_FRAME_BYTES) {
      if (auto s = co_await connection_.send_binary(pcm_); !s)
        co_return send_failed(connection_, s.error().context("failed to send PCM audio"));
      pcm_.clear();
      last_send_ = rt::Clock::now();
    }
    co_return std::nullopt;
  }

  rt::Task<Ending> on_keepalive_tick() {
    // last_send_ stays: while nothing else goes out, every tick sends one.
    if (rt::Clock::now() - last_send_ >= timings_.keepalive_interval) {
      if (auto s = co_await connection_.send_text(KEEPALIVE_MESSAGE); !s) {
        co_return send_failed(connection_, s.error().context("failed to send keepalive"));
      }
    }
    co_return std::nullopt;
  }

  // The first tick that sees hibernating set ends the audio and starts the fold clock. The session
  // then ends with true on "finished", or here once fold_confirm_timeout passes without it. The
  // silence check follows on every tick.
  rt::Task<Ending> on_session_tick() {
    if (!folding_ && hibernating_.load()) {
      log_line(LOG_FOLD_START);
      audio_ended_ = true;
      folding_ = true;
      if (auto s = co_await send_end_of_audio(connection_, pcm_); !s)
        co_return send_failed(connection_, s.error());
      fold_started_ = rt::Clock::now();
    }
    if (fold_started_ && rt::Clock::now() - *fold_started_ >= timings_.fold_confirm_timeout) {
      log_line(LOG_FOLD_UNCONFIRMED);
      co_return Ending(Result<bool>(true));
    }
    if (fire_silence_period(pending_, audio_position_ms())) {
      log_line(period_decision_to_string(period::KeepSilence{}));
      // A silence period goes out as its own update with empty partial text.
      final_text_.send(TranscriptUpdate{".", ""});
    }
    co_return std::nullopt;
  }

  Ending on_server_message(const net::WsMessage& message) {
    // A Binary message from the server yields no ending and is otherwise ignored.
    if (message.kind == net::WsMessage::Kind::Text) return on_server_text(message.payload);
    return connection_ending(message);
  }

  Ending on_server_text(std::string_view payload) {
    ServerText text = read_server_text(payload);
    // A server error ends the session before tokens or "finished" in the same message are looked
    // at.
    if (text.error) return fail(Error(std::move(*text.error)));
    if (text.tokens) on_tokens(*text.tokens);
    if (text.finished) {
      if (auto end = finish_pending_period(pending_)) {
        log_line(period_decision_to_string(end->decision));
        final_text_.send(TranscriptUpdate{std::move(end->text), ""});
      }
      // Tokens in the same message are sent before the final period, and "finished" ends the
      // session with folding_ as its result.
      return Result<bool>(folding_);
    }
    return std::nullopt;
  }

  // Marks voice activity only when at least one token arrived. The update is sent even when both
  // texts are empty, so the partial text it carries is always the newest.
  void on_tokens(const Json& tokens) {
    const ParsedTokens parsed = parse_tokens(tokens);
    std::string text;
    if (!parsed.finals.empty() || !parsed.partials.empty()) {
      mark_voice_now();
      auto applied = apply_period_rules(pending_, parsed.finals);
      for (const auto& decision : applied.decisions) log_line(period_decision_to_string(decision));
      text = std::move(applied.text);
    }
    // Only the first partial token settles a withheld period.
    const SttToken* first_partial = parsed.partials.empty() ? nullptr : &parsed.partials.front();
    if (auto resolved = resolve_pending_period(pending_, first_partial)) {
      log_line(period_decision_to_string(resolved->decision));
      text += resolved->text;
    }
    // A typing worker that is gone is no reason to end the session.
    final_text_.send(TranscriptUpdate{std::move(text), join_token_texts(parsed.partials)});
  }

  net::WsConnection& connection_;
  const std::atomic<bool>& hibernating_;
  rt::BoundedReceiver<AudioChunk>& audio_chunks_;
  rt::UnboundedSender<TranscriptUpdate>& final_text_;
  const SttTimings& timings_;

  // keepalive_ and tick_ are polled by run; last_send_ is the time of the last audio send;
  // pending_ carries the period state across server messages.
  rt::Interval keepalive_;
  rt::Interval tick_;
  rt::TimePoint last_send_ = rt::Clock::now();
  PendingPeriod pending_;
  // Counts every sample, pre-roll included; audio_position_ms derives from it.
  std::uint64_t sample_count_ = 0;
  // PCM not yet sent, always under one frame between calls.
  std::vector<std::uint8_t> pcm_;
  bool audio_ended_ = false;
  bool folding_ = false;
  // Set when the fold's end of audio went out; it starts the fold_confirm_timeout clock.
  std::optional<rt::TimePoint> fold_started_;
};

}  // namespace

// Sends, in order: any partial frame, END_PADDING_BYTES of zeros, then an empty text message. The
// buffer is cleared even when its send fails.
rt::Task<Status> send_end_of_audio(net::WsConnection& connection, std::vector<std::uint8_t>& pcm_buffer) {
  static constexpr std::array<std::uint8_t, END_PADDING_BYTES> padding{};
  if (!pcm_buffer.empty()) {
    auto s = co_await connection.send_binary(pcm_buffer);
    pcm_buffer.clear();
    if (!s) co_return fail(s.error().context("failed to send PCM audio"));
  }
  if (auto s = co_await connection.send_binary(padding); !s)
    co_return fail(s.error().context("failed to send end padding"));
  if (auto s = co_await connection.send_text(""); !s)
    co_return fail(s.error().context("failed to send end-of-audio marker"));
  co_return Status();
}

rt::Task<Result<bool>> run_stt_session(const SttSettings& settings, bool& session_connected,
                                       const std::atomic<bool>& hibernating,
                                       rt::BoundedReceiver<AudioChunk>& audio_chunks,
                                       rt::UnboundedSender<TranscriptUpdate> final_text,
                                       std::vector<AudioChunk> pre_roll, SttTimings timings,
                                       net::TlsTrust trust) {
  auto connected =
      co_await net::WsConnection::connect(stt_url(settings.server_url, settings.auth_token), trust);
  if (!connected) co_return fail(connected.error().context("failed to connect to STT server"));
  net::WsConnection connection = std::move(*connected);
  // Set only after the connection succeeds, so a connect failure leaves it untouched.
  session_connected = true;

  log_line("바이어스 단어 " + std::to_string(settings.terms.size()) + "개·도메인 문맥 " +
           std::to_string(settings.context_general.size()) + "개 전송");
  // The configuration must be the first message, before any audio.
  if (auto s = co_await connection.send_text(stt_config_message(settings)); !s) {
    co_return send_failed(connection, s.error().context("failed to send STT config"));
  }
  SttSession session(connection, hibernating, audio_chunks, final_text, timings);
  co_return co_await session.run(std::move(pre_roll));
}

}  // namespace vekora::dictation
