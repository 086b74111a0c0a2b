// The error value: a message and the chain of lower-level causes behind it.
#pragma once

#include <string>
#include <vector>

namespace vekora {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, const Error& cause);

  const std::string& message() const { return message_; }
  // The underlying causes, the nearest first.
  const std::vector<std::string>& causes() const { return causes_; }

  // The message followed, for each cause in turn, by ": " and that cause's message.
  std::string full_text() const;

  // This error as the cause of a new one with the given message.
  Error context(std::string message) const { return Error(std::move(message), *this); }

  bool operator==(const Error&) const = default;

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

}  // namespace vekora
