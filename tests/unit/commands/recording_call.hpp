// Calls of commands as the page bridge makes them, with a responder that records the answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/command_call.hpp"

namespace vekora::test {

struct RecordedAnswer {
  bool ok = false;
  std::string json;  // the value's JSON text, or the error's
  bool operator==(const RecordedAnswer&) const = default;
};

class RecordingResponder {
 public:
  RecordingResponder()
      : responder_([state = state_](bool ok, std::string json) {
          std::lock_guard lock(state->mutex);
          ++state->count;
          state->answer = RecordedAnswer{ok, std::move(json)};
          state->changed.notify_all();
        }) {}

  const bridge::Responder& responder() const { return responder_; }
  std::optional<RecordedAnswer> answer() const {
    std::lock_guard lock(state_->mutex);
    return state_->answer;
  }
  int count() const {
    std::lock_guard lock(state_->mutex);
    return state_->count;
  }
  // The answer once it has come (a task answers later).
  std::optional<RecordedAnswer> wait(std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, limit, [&] { return state_->answer.has_value(); });
    return state_->answer;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<RecordedAnswer> answer;
    int count = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  bridge::Responder responder_;
};

inline RecordedAnswer ok(std::string json) { return {true, std::move(json)}; }
inline RecordedAnswer failed(std::string text) { return {false, compact_json(Json(std::move(text)))}; }

// A call with a JSON payload given as text.
inline bridge::CommandCall json_call(std::string command, std::string_view payload, platform::AppHandle app,
                                     const RecordingResponder& rec) {
  return {std::move(command), Json::parse(payload), "main", std::move(app), rec.responder()};
}

inline bridge::CommandCall bytes_call(std::string command, platform::AppHandle app,
                                      const RecordingResponder& rec) {
  return {std::move(command), bridge::RawBytes{1, 2, 3}, "main", std::move(app), rec.responder()};
}

}  // namespace vekora::test
