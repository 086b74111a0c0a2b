// A keyboard simulator for tests that records what it is asked to type, shared by every
// instance that one factory creates.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dictation/typing/inject.hpp"

namespace vekora::test {

struct KeyboardRecord {
  mutable std::mutex mutex;
  std::vector<std::string> typed;  // one entry per text operation, in order
  int created = 0;
  int released = 0;
  int most_alive = 0;  // the most instances that existed at one time
  // Called before each text operation is recorded, outside the mutex (to block or check).
  std::function<void(const std::string&)> on_type;

  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex);
    return typed;
  }
  std::string all() const {
    std::string out;
    for (const auto& t : texts()) out += t;
    return out;
  }
  int runs() const {
    std::lock_guard lock(mutex);
    return created;
  }
};

class RecordingKeyboard final : public platform::KeyboardInput {
 public:
  explicit RecordingKeyboard(std::shared_ptr<KeyboardRecord> record) : record_(std::move(record)) {
    std::lock_guard lock(record_->mutex);
    ++record_->created;
    record_->most_alive = std::max(record_->most_alive, record_->created - record_->released);
  }
  ~RecordingKeyboard() override {
    std::lock_guard lock(record_->mutex);
    ++record_->released;
  }
  // Like the real simulators: a NUL fails the whole operation before anything is typed.
  Status type(std::string_view text) override {
    if (text.find('\0') != text.npos) return fail(Error("the text contains a NUL character"));
    if (record_->on_type) record_->on_type(std::string(text));
    std::lock_guard lock(record_->mutex);
    record_->typed.emplace_back(text);
    return {};
  }

 private:
  std::shared_ptr<KeyboardRecord> record_;
};

inline dictation::KeyboardFactory recording_keyboard(std::shared_ptr<KeyboardRecord> record) {
  return [record]() -> Result<std::unique_ptr<platform::KeyboardInput>> {
    return std::unique_ptr<platform::KeyboardInput>(std::make_unique<RecordingKeyboard>(record));
  };
}

// A typing platform that records what is typed and the pauses asked for, without sleeping.
struct RecordingPlatform {
  std::shared_ptr<KeyboardRecord> record = std::make_shared<KeyboardRecord>();
  std::shared_ptr<std::vector<std::chrono::nanoseconds>> pauses =
      std::make_shared<std::vector<std::chrono::nanoseconds>>();

  dictation::TypingPlatform platform() const {
    return {recording_keyboard(record), [p = pauses](std::chrono::nanoseconds d) { p->push_back(d); }};
  }
};

}  // namespace vekora::test
