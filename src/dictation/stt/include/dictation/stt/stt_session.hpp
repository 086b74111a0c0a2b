// One connection to the speech server for a dictation: configuration, pre-roll replay, live
// PCM, keepalives, the fold when the dictation hibernates, and the server's tokens turned
// into text for typing (with the sentence-period rules applied).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "core/result.hpp"
#include "dictation/stt/stt_wire.hpp"
#include "dictation/types.hpp"
#include "net/tls_trust.hpp"
#include "net/ws_connection.hpp"
#include "runtime/bounded.hpp"
#include "runtime/unbounded.hpp"

namespace vekora::dictation {

// The session's clocks. The program uses the defaults; tests shorten them.
struct SttTimings {
  // A keepalive goes out when nothing that counts was sent for this long.
  rt::Duration keepalive_interval = std::chrono::seconds(10);
  // How often the fold, its time limit and the silence period are checked.
  rt::Duration session_tick = std::chrono::milliseconds(100);
  // How long a fold waits for the server's "finished".
  rt::Duration fold_confirm_timeout = std::chrono::seconds(2);
};

// Runs one session to its end. Success holds folded: true when the connection was closed
// for the fold (confirmed or not), false when the server said "finished" otherwise. Errors
// carry the connection's error as their cause where there is one. session_connected is set
// once the handshake has succeeded; hibernating is only read. The task may be cancelled at
// any wait: nothing more is sent on final_text then.
rt::Task<Result<bool>> run_stt_session(const SttSettings& settings, bool& session_connected,
                                       const std::atomic<bool>& hibernating,
                                       rt::BoundedReceiver<AudioChunk>& audio_chunks,
                                       rt::UnboundedSender<TranscriptUpdate> final_text,
                                       std::vector<AudioChunk> pre_roll, SttTimings timings = {},
                                       net::TlsTrust trust = {});

// The end of audio: the rest of pcm_buffer (when not empty), END_PADDING_BYTES of silence and
// an empty text message. Leaves pcm_buffer empty.
rt::Task<Status> send_end_of_audio(net::WsConnection& connection, std::vector<std::uint8_t>& pcm_buffer);

}  // namespace vekora::dictation
