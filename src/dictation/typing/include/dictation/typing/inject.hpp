// Paced typing: one text typed word by word into the focused application, the pauses of a
// whole text kept within 0.6 s, and never two texts at once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/input/keyboard_input.hpp"

namespace vekora::dictation {

// Held by every typing run from before its keyboard simulator is created until after it is
// released, so runs of the same or of consecutive dictations never interleave.
extern std::mutex TYPING_LOCK;

// The text cut into consecutive pieces that cover it exactly: a new piece begins at every
// white-space character that follows a character that is not white space. Leading white
// space stays with the first piece; trailing white space forms a last piece of its own.
std::vector<std::string_view> cut_words(std::string_view text);

// The pause before each piece after the first: 25 ms per character of that piece that is not
// white space (at least one), all of them scaled down together when they would add up to more
// than 0.6 s.
std::vector<std::chrono::nanoseconds> word_pauses(std::span<const std::string_view> pieces);

using KeyboardFactory = std::function<Result<std::unique_ptr<platform::KeyboardInput>>()>;
using Sleeper = std::function<void(std::chrono::nanoseconds)>;

void sleep_thread(std::chrono::nanoseconds d);

// What a run types with and how it waits; tests replace both.
struct TypingPlatform {
  KeyboardFactory keyboard = platform::create_keyboard_input;
  Sleeper sleep = sleep_thread;
};

// Blocking; runs on a blocking thread. Types text word by word with the pauses above; once
// finish_now is set (tested before each piece) the rest goes out at once. A failing text
// operation ends the run with the simulator's error; what was typed before stays typed.
Status type_text(std::string_view text, const std::atomic<bool>& finish_now,
                 const TypingPlatform& platform = {});

}  // namespace vekora::dictation
