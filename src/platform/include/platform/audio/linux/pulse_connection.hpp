// One connection to the PulseAudio server with its own threaded main loop (and thread).
#pragma once

#include <pulse/pulseaudio.h>

#include <memory>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "core/result.hpp"

namespace vekora::platform::pulse {

class Connection {
 public:
  // Connects to `server` (none: libpulse's default, $PULSE_SERVER or the per-user socket)
  // without ever starting a server, and waits until the context is ready.
  static Result<std::unique_ptr<Connection>> open(const std::optional<std::string>& server);

  // Disconnects, stops the main loop and joins its thread. Must not be called with the loop
  // locked or from the loop's thread.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // The context's latest error, as the library writes it.
  Error last_error() const;

  // With the loop locked: waits until `op` has completed or the context has failed, then
  // releases it. False when the context failed first (or op is null).
  bool wait(pa_operation* op) const;

 private:
  Connection() = default;
  static void on_context_state(pa_context* context, void* loop);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Holds the loop's lock for a scope.
class LoopLock {
 public:
  explicit LoopLock(const Connection& c) : loop_(c.loop()) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

}  // namespace vekora::platform::pulse
