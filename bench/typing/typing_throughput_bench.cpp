// Characters per second typed into real programs for a 500-character mixed text, from the
// start of the typing run until the program shows the whole text; the pacing pauses between
// words are left out (they are the pace chosen, not the cost of typing). Needs the test
// desktop: run it under scripts/with-test-desktop.sh.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "core/unicode.hpp"
#include "dictation/typing/inject.hpp"
#include "support/typing_clients.hpp"

namespace vekora::dictation {
namespace {

using Clock = std::chrono::steady_clock;
using test::TypingClient;

// Dictation-like text: mostly Hangul words with Latin, digits and punctuation, 500 characters.
std::string mixed_text() {
  const char* words[] = {"오늘",  "회의에서는", "Vekora",  "2026년",    "계획을", "논의했습니다.", "다음",
                         "주",    "화요일",     "오후",    "3시에",     "API",    "설계",          "검토가",
                         "있고,", "예산은",     "1,250만", "원입니다!", "질문",   "있나요?"};
  std::string text;
  std::size_t count = 0;
  for (std::size_t i = 0; count < 500; ++i) {
    std::string piece = (i ? " " : "") + std::string(words[i % std::size(words)]);
    for (std::size_t at = 0; at < piece.size() && count < 500; ++count) {
      const auto d = unicode::decode_utf8(piece, at);
      text.append(piece, at, d.length);
      at += d.length;
    }
  }
  return text;
}

void typing_into(benchmark::State& state, TypingClient which) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display");
    return;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "vekora-bench.XXXXXX").string();
  const std::filesystem::path work = mkdtemp(pattern.data());
  {
    auto client = test::start_typing_target(which, work);
    const std::string text = mixed_text();
    std::atomic<bool> finish{false};
    TypingPlatform platform;
    platform.sleep = [](std::chrono::nanoseconds) {};
    for (auto _ : state) {
      const auto start = Clock::now();
      const Status typed = type_text(text, finish, platform);
      const std::string arrived = client->wait_for(text);
      const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (!typed || arrived != text) {
        state.SkipWithError("the text did not arrive whole");
        break;
      }
      state.SetIterationTime(seconds);
      client->clear();
    }
    state.counters["chars_per_s"] =
        benchmark::Counter(500.0 * state.iterations(), benchmark::Counter::kIsRate);
  }
  std::filesystem::remove_all(work);
}

void BM_TypeMixedText_Gtk(benchmark::State& state) { typing_into(state, TypingClient::Gtk); }
void BM_TypeMixedText_Chromium(benchmark::State& state) { typing_into(state, TypingClient::Chromium); }

BENCHMARK(BM_TypeMixedText_Gtk)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeMixedText_Chromium)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vekora::dictation
