// The seam between the page bridge and the program's commands: one call of a command by a
// page, and the responder through which it is answered.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "platform/desktop/desktop.hpp"

namespace vekora::bridge {

// Answers one call exactly once: the first answer is delivered, later ones are dropped.
// Copies share the call; any thread may answer. A call that is never answered (the
// application restarts first) leaves the page's promise pending.
class Responder {
 public:
  // ok and the JSON text of the value (success) or of the error value (failure).
  using Deliver = std::function<void(bool ok, std::string json_text)>;

  explicit Responder(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

  // Success with the command's value, written as compact JSON text ("null" for nothing).
  void resolve(std::string json_text) const { answer(true, std::move(json_text)); }
  // Failure with a JSON value (the program always fails with a string).
  void reject(const Json& error) const { answer(false, compact_json(error)); }
  bool answered() const { return state_->answered.load(); }

 private:
  struct State {
    explicit State(Deliver d) : deliver(std::move(d)) {}
    Deliver deliver;
    std::atomic<bool> answered{false};
  };
  void answer(bool ok, std::string text) const {
    if (state_->answered.exchange(true)) return;
    state_->deliver(ok, std::move(text));
  }
  std::shared_ptr<State> state_;
};

using RawBytes = std::vector<std::uint8_t>;

struct CommandCall {
  std::string command;                   // compared byte for byte
  std::variant<Json, RawBytes> payload;  // the named arguments (an object), or raw bytes
  std::string window_label;              // the calling page's window
  platform::AppHandle app;               // through which windows, events and the runtime are reached
  Responder responder;
};

// Takes the call (runs on the main thread). True when it handled it: answered now or later
// by a task. False when no command has that name; the bridge then fails the call with
// "Command {name} not found".
using CommandHandler = std::function<bool(CommandCall call)>;

}  // namespace vekora::bridge
