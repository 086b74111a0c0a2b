// Values that travel between the tasks of one dictation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vekora::dictation {

// 16 kHz mono signed 16-bit samples: the resampled output of one capture buffer. Never empty
// when sent.
using AudioChunk = std::vector<std::int16_t>;

inline constexpr std::size_t AUDIO_CHUNKS_CAPACITY = 1024;

// What the speech side hands to typing: final text (sentence periods already decided), and
// the text of the not yet final tokens of the same message, which typing never reads.
struct TranscriptUpdate {
  std::string text;
  std::string partial;
  bool operator==(const TranscriptUpdate&) const = default;
};

}  // namespace vekora::dictation
