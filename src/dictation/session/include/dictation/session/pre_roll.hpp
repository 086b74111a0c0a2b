// The audio held while the connection is folded, so speech that wakes it is not lost.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "dictation/types.hpp"

namespace vekora::dictation {

inline constexpr std::size_t PRE_ROLL_SAMPLES = 24000;  // 1.5 s at 16 kHz

class PreRoll {
 public:
  explicit PreRoll(std::size_t capacity = PRE_ROLL_SAMPLES) : capacity_(capacity) {}

  // Appends a chunk, then drops the oldest chunks while more than the capacity is held (a
  // single chunk larger than the capacity empties the queue).
  void push(AudioChunk chunk);
  // Everything held, oldest first, leaving the queue empty.
  std::vector<AudioChunk> take_all();
  std::size_t samples() const { return samples_; }
  std::size_t chunks() const { return queue_.size(); }

 private:
  std::size_t capacity_;
  std::deque<AudioChunk> queue_;
  std::size_t samples_ = 0;
};

}  // namespace vekora::dictation
