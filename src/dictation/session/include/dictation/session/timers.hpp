// The three periodic tasks beside every dictation. Each keeps running while the dictation's
// stop signal has a receiver, and ends at its first check after that receiver is gone.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "dictation/session/timings.hpp"
#include "platform/desktop/desktop.hpp"
#include "platform/desktop/foreground_app.hpp"
#include "runtime/asio.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/watch.hpp"

namespace vekora::dictation {

// Tells the overlay about the silence countdown, folds the connection after a long silence
// (HIBERNATING) and ends the dictation after the standby limit.
rt::Task<void> silence_timer(platform::AppHandle app, rt::WatchSender<bool> stop, bool show_indicator,
                             SessionTimings timings = {});

// Feeds the overlay's level meter: jumps up with a louder buffer, falls by 20 % a tick.
rt::Task<void> audio_level_emitter(platform::AppHandle app, rt::WatchSender<bool> stop, SessionTimings timings = {});

// How the tracker asks the main thread which application is in front.
using ForegroundQuery = std::function<std::optional<platform::ForegroundApp>()>;

// The main-thread job: answers with the foreground application, if one is known.
void query_foreground_app_on_main(const ForegroundQuery& query,
                                  rt::OneshotSender<std::optional<platform::ForegroundApp>> reply);

// Keeps the overlay's label and icon on the application the text goes to.
rt::Task<void> foreground_app_tracker(platform::AppHandle app, rt::WatchSender<bool> stop,
                                      ForegroundQuery query = platform::query_foreground_app,
                                      SessionTimings timings = {});

}  // namespace vekora::dictation
