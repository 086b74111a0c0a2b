// The typing task of one dictation: gathers the recognised text that queued up, has it
// polished when the user asked for that, and types it, one batch at a time.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "dictation/types.hpp"
#include "dictation/typing/inject.hpp"
#include "net/tls_trust.hpp"
#include "runtime/runtime.hpp"
#include "runtime/unbounded.hpp"

namespace vekora::dictation {

// What the worker types with and whom the polish request trusts; tests replace them.
struct TypingDeps {
  TypingPlatform typing;
  net::TlsTrust trust;
};

// Runs until final_text is closed and drained. Each typing job runs on the blocking pool and
// goes on to its end also when this task is cancelled; finish_now makes it type the rest at once.
rt::Task<void> typing_worker(rt::Runtime& runtime, std::string server_url, std::string auth_token,
                             std::optional<LlmConfig> llm, rt::UnboundedReceiver<TranscriptUpdate> final_text,
                             std::shared_ptr<std::atomic<bool>> finish_now, TypingDeps deps = {});

}  // namespace vekora::dictation
