/*
 * Holds the single process-wide DictationState and resets its fields to zero and not hibernating.
 */
#include "dictation/shared_state.hpp"

namespace vekora::dictation {

namespace {
DictationState STATE;
}  // namespace

DictationState& dictation_state() { return STATE; }

void reset_dictation_state() {
  STATE.MIC_PEAK = 0.0f;
  STATE.NOISE_FLOOR = 0.0f;
  STATE.VOICED_MS = 0;
  STATE.LAST_VOICE_MS = 0;
  STATE.HIBERNATING = false;
}

}  // namespace vekora::dictation
