// The streaming task of one dictation: keeps a speech session going for the whole dictation,
// reconnects after transient failures, holds audio while the connection is folded in a long
// silence, and tells the user why the stream ended for good.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "core/result.hpp"
#include "dictation/session/stream_end.hpp"
#include "dictation/session/timings.hpp"
#include "dictation/types.hpp"
#include "platform/desktop/desktop.hpp"
#include "runtime/bounded.hpp"
#include "runtime/unbounded.hpp"
#include "runtime/watch.hpp"

namespace vekora::dictation {

// One speech session, with the dictation's settings already bound: sets session_connected
// once its connection is up; gives folded (true when it closed because of hibernation) or
// the error that ended it.
using RunSpeechSession = std::function<rt::Task<Result<bool>>(
    bool& session_connected, rt::BoundedReceiver<AudioChunk>& audio_chunks,
    rt::UnboundedSender<TranscriptUpdate> final_text, std::vector<AudioChunk> pre_roll)>;

struct StreamTaskInputs {
  platform::AppHandle app;
  rt::BoundedReceiver<AudioChunk> audio_chunks;
  rt::WatchSender<bool> stop;
  rt::UnboundedSender<TranscriptUpdate> final_text;
};

struct StreamTaskDeps {
  RunSpeechSession run_session;
  // Clears the stored session token (when the server rejected it); failures are ignored.
  std::function<void()> clear_token;
  SessionTimings timings;
};

// Gives why the stream ended for good when it ended by itself (SESSION_END_NOTICE), for
// session_task to show once the dictation has wound down; none when it was stopped.
rt::Task<std::optional<StreamEndNotice>> stream_task(StreamTaskInputs in, StreamTaskDeps deps);

}  // namespace vekora::dictation
