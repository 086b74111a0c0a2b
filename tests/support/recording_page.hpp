// One page as the page bridge sees it: records the scripts it is asked to run.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop/web_content.hpp"

namespace vekora::test {

class RecordingPage : public platform::PageEndpoint {
 public:
  RecordingPage(std::string label, std::shared_ptr<platform::Window> window)
      : label_(std::move(label)), window_(std::move(window)) {}
  const std::string& window_label() const override { return label_; }
  std::shared_ptr<platform::Window> window() override { return window_; }
  void evaluate(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
  }
  std::vector<std::string> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }

 private:
  std::string label_;
  std::shared_ptr<platform::Window> window_;
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
};

}  // namespace vekora::test
