/*
 * Opens a connection to a PulseAudio server with its own threaded main loop and blocks until the
 * context is ready. open connects the context, starts the loop thread, then waits under the loop
 * lock on the loop's signal, which the state callback raises on each context state change, until
 * READY or a failed state. wait follows the same pattern for a single operation. Destruction
 * disconnects under the lock, stops the loop thread, then frees the context and the loop.
 */
#include "platform/audio/linux/pulse_connection.hpp"

namespace vekora::platform::pulse {

namespace {
constexpr const char* APPLICATION_NAME = "Vekora";
}

Result<std::unique_ptr<Connection>> Connection::open(const std::optional<std::string>& server) {
  std::unique_ptr<Connection> c(new Connection);
  c->loop_ = pa_threaded_mainloop_new();
  if (!c->loop_) return fail(Error("failed to create the sound main loop"));
  c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), APPLICATION_NAME);
  if (!c->context_) return fail(Error("failed to create the sound context"));
  pa_context_set_state_callback(c->context_, on_context_state, c->loop_);
  // The loop thread doesn't run yet, so the context needs no lock here.
  if (pa_context_connect(c->context_, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) <
      0) {
    // An early return destroys the partly built Connection, whose destructor checks context and
    // loop for null before each step.
    return fail(c->last_error());
  }
  if (pa_threaded_mainloop_start(c->loop_) < 0) return fail(Error("failed to start the sound main loop"));
  LoopLock lock(*c);
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(c->context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) return fail(c->last_error());
    pa_threaded_mainloop_wait(c->loop_);
  }
  return c;
}

Connection::~Connection() {
  if (context_) {
    if (loop_) pa_threaded_mainloop_lock(loop_);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    if (loop_) pa_threaded_mainloop_unlock(loop_);
  }
  if (loop_) pa_threaded_mainloop_stop(loop_);
  if (context_) pa_context_unref(context_);
  if (loop_) pa_threaded_mainloop_free(loop_);
}

Error Connection::last_error() const { return Error(pa_strerror(pa_context_errno(context_))); }

// The caller must hold the loop lock, as pa_threaded_mainloop_wait requires; the result is false
// for a null, cancelled or unfinished operation, and the operation is released on every non-null
// path.
bool Connection::wait(pa_operation* op) const {
  if (!op) return false;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
         PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
    pa_threaded_mainloop_wait(loop_);
  }
  const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
  pa_operation_unref(op);
  return done;
}

void Connection::on_context_state(pa_context*, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

}  // namespace vekora::platform::pulse
