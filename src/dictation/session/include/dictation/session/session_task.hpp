// The task that runs a dictation's speech and typing and winds the dictation down once it is
// told to stop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "dictation/session/services.hpp"
#include "platform/desktop/desktop.hpp"
#include "runtime/bounded.hpp"
#include "runtime/watch.hpp"

namespace vekora::dictation {

// The part of the configuration a running dictation uses.
struct DictationSettings {
  std::string server_url;
  std::string auth_token;
  std::vector<std::string> terms;
  std::vector<std::string> language_hints;
  std::vector<GeneralItem> context_general;
  std::optional<LlmConfig> llm;
};

// The speech session's settings: the hints lower-cased, strict exactly when there is one.
SttSettings speech_settings(const DictationSettings& settings);

rt::Task<void> session_task(platform::AppHandle app, DictationSettings settings,
                            rt::BoundedReceiver<AudioChunk> audio_chunks, rt::WatchSender<bool> stop_tx,
                            rt::WatchReceiver<bool> stop_rx, DictationServices services);

}  // namespace vekora::dictation
