// What a dictation takes from outside itself: the sound library, the foreground query, the
// keyboard, the TLS trust and the time constants. The program uses the real ones; tests
// stand in for the platform parts and shorten the times.
#pragma once

#include <functional>

#include "dictation/session/timers.hpp"
#include "dictation/session/timings.hpp"
#include "dictation/stt/stt_session.hpp"
#include "dictation/typing/typing_worker.hpp"
#include "net/tls_trust.hpp"
#include "platform/audio/audio_capture.hpp"

namespace vekora::dictation {

struct DictationServices {
  std::reference_wrapper<platform::AudioHost> audio = platform::default_audio_host();
  ForegroundQuery foreground = platform::query_foreground_app;
  TypingDeps typing;
  net::TlsTrust trust;
  SttTimings stt_timings;
  SessionTimings timings;
};

}  // namespace vekora::dictation
