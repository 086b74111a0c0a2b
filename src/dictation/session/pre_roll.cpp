/*
 * Bounded audio backlog counted in samples, handed over whole by take_all.
 */
#include "dictation/session/pre_roll.hpp"

namespace vekora::dictation {

void PreRoll::push(AudioChunk chunk) {
  samples_ += chunk.size();
  queue_.push_back(std::move(chunk));
  // Oldest whole chunks go first; a single chunk over capacity_ empties the queue.
  while (samples_ > capacity_ && !queue_.empty()) {
    samples_ -= queue_.front().size();
    queue_.pop_front();
  }
}

std::vector<AudioChunk> PreRoll::take_all() {
  std::vector<AudioChunk> out(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  samples_ = 0;
  return out;
}

}  // namespace vekora::dictation
