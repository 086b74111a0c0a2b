#include "dictation/typing/typing_worker.hpp"

#include "core/unicode.hpp"
#include "dictation/typing/polish.hpp"
#include "log/log.hpp"

namespace vekora::dictation {

namespace {

// The first update's text and every one already queued behind it, in arrival order.
std::string gather_batch(TranscriptUpdate first, rt::UnboundedReceiver<TranscriptUpdate>& final_text) {
  std::string batch = std::move(first.text);
  for (;;) {
    auto next = final_text.try_recv();
    if (!next.has_item()) return batch;
    batch += std::move(next).take().text;
  }
}

// The text to type for a non-empty batch when polishing is on; none: nothing to type.
rt::Task<std::optional<std::string>> polish_step(rt::Runtime& runtime, const std::string& server_url,
                                                 const std::string& auth_token, const LlmConfig& llm,
                                                 std::string batch, const net::TlsTrust& trust) {
  if (unicode::is_blank(batch)) co_return std::nullopt;
  auto polished = co_await polish_text(runtime, server_url, auth_token, batch, llm.system_prompt, trust);
  if (!polished) {
    // A failed polish loses nothing: the batch is typed as it came.
    log_line("서버 보정 실패: " + polished.error().message());
    append_polish_log(polish_failure_entry(polished.error().message(), batch));
    co_return std::move(batch);
  }
  append_polish_log(polish_success_entry(batch, *polished));
  co_return polished_to_type(batch, *polished);
}

}  // namespace

rt::Task<void> typing_worker(rt::Runtime& runtime, std::string server_url, std::string auth_token,
                             std::optional<LlmConfig> llm, rt::UnboundedReceiver<TranscriptUpdate> final_text,
                             std::shared_ptr<std::atomic<bool>> finish_now, TypingDeps deps) {
  const bool polish = llm && llm->enabled;
  for (;;) {
    auto first = co_await final_text.recv();
    if (!first) co_return;
    std::string batch = gather_batch(std::move(*first), final_text);
    if (batch.empty()) continue;

    std::optional<std::string> text = std::move(batch);
    if (polish) {
      text = co_await polish_step(runtime, server_url, auth_token, *llm, std::move(*text), deps.trust);
    }
    if (!text) continue;

    // The job owns everything it uses, so it can outlive this task. (Named rather than a
    // temporary inside the co_await: see send_on_pool in net/http_client.cpp.)
    auto job = [text = std::move(*text), finish_now, typing = deps.typing] {
      return type_text(text, *finish_now, typing);
    };
    auto typed = co_await runtime.spawn_blocking(std::move(job));
    if (!typed) {
      log_line("타이핑 스레드 실패: " + typed.error().message);
    } else if (!*typed) {
      log_line("타이핑 주입 실패: " + typed->error().message());
    }
  }
}

}  // namespace vekora::dictation
