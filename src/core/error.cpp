/*
 * Builds the flattened cause chain of an Error and joins that chain into one text.
 */
#include "core/error.hpp"

namespace vekora {

// The cause's own message comes first, then that cause's own causes, so any depth of nesting
// collapses into one nearest-first list.
Error::Error(std::string message, const Error& cause) : message_(std::move(message)) {
  causes_.reserve(cause.causes_.size() + 1);
  causes_.push_back(cause.message_);
  causes_.insert(causes_.end(), cause.causes_.begin(), cause.causes_.end());
}

std::string Error::full_text() const {
  std::string text = message_;
  for (const auto& cause : causes_) {
    text += ": ";
    text += cause;
  }
  return text;
}

}  // namespace vekora
