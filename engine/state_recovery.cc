#include "engine/state_recovery.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/level_detector.h"
#include "engine/rate_record.h"

namespace zvk {
namespace {

// A state above this magnitude has overflowed as surely as an infinity: no
// audio, however loud, brings the engine's states within many powers of ten
// of it, yet from there the filters' own gain (far below 1e8) can reach an
// infinity within the next block, as after a sample near the largest float
// at the end of a block.
constexpr float kStateLimit = 1e30f;

// Collects whether any value is above kStateLimit in magnitude, infinities
// and not-a-number included, on the bits, with no branch per value.
class FiniteCheck {
 public:
  void Add(float x) {
    constexpr std::uint32_t kMagnitude = 0x7FFFFFFFu;
    const std::uint32_t magnitude = std::bit_cast<std::uint32_t>(x) & kMagnitude;
    overflowed_ |= static_cast<std::uint32_t>(magnitude > kLimitBits);
  }
  void Add(const float* x, int count) {
    int i = 0;
#if defined(__SSE2__)
    // Four at a time: magnitudes compare as signed integers (sign bit clear).
    const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF);
    const __m128i limit = _mm_set1_epi32(static_cast<int>(kLimitBits));
    __m128i above = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
      const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
      above = _mm_or_si128(above, _mm_cmpgt_epi32(_mm_and_si128(bits, magnitude), limit));
    }
    overflowed_ |= static_cast<std::uint32_t>(_mm_movemask_epi8(above));
#endif
    for (; i < count; ++i) Add(x[i]);
  }
  void Add(const BiquadState& state) {
    Add(state.s1);
    Add(state.s2);
  }
  bool AllFinite() const { return overflowed_ == 0; }

 private:
  // Positive floats order as their bits do, not-a-number above them all.
  static constexpr std::uint32_t kLimitBits = std::bit_cast<std::uint32_t>(kStateLimit);
  std::uint32_t overflowed_ = 0;
};

void Add(FiniteCheck& check, const AnalysisChannel& channel) {
  check.Add(channel.rms);
  check.Add(channel.ratio);
  check.Add(channel.history, kHistoryLength);
  check.Add(channel.deviation);
  check.Add(channel.fluctuation);
}

void RecoverReferenceAnalysis(EngineCore& core) {
  FiniteCheck check;
  for (const BiquadState& state : core.analysisFilterState) check.Add(state);
  Add(check, core.referenceAnalysis);
  if (!check.AllFinite()) ResetReferenceAnalysis(core);
}

void RecoverPrimaryAnalysis(EngineCore& core) {
  if (!PrimaryAnalysisWithinStateLimit(core)) ResetPrimaryAnalysis(core);
}

void RecoverReferenceFilter(EngineCore& core) {
  FiniteCheck check;
  check.Add(core.referenceFilterState);
  if (!check.AllFinite()) ResetReferenceFilter(core);
}

void RecoverDetector(DetectorBlock& block) {
  FiniteCheck check;
  check.Add(StateFloats(block.state), kDetectorStateFloats);
  if (!check.AllFinite()) ResetDetectorState(block.state, block.fastPole);
}

void RecoverMultiband(MultibandState& state) {
  if (!WithinStateLimit(state)) ResetMultiband(state);
}

}  // namespace

bool WithinStateLimit(const MultibandState& state) {
  FiniteCheck check;
  check.Add(StateFloats(state), kMultibandFloats);
  return check.AllFinite();
}

bool WithinStateLimit(const AnalysisChannel& channel) {
  FiniteCheck check;
  Add(check, channel);
  return check.AllFinite();
}

bool PrimaryAnalysisWithinStateLimit(const EngineCore& core) {
  FiniteCheck check;
  Add(check, core.primaryAnalysis);
  check.Add(core.primaryLevel);
  return check.AllFinite();
}

void RecoverNonFiniteState(EngineCore& core) {
  RecoverReferenceAnalysis(core);
  RecoverPrimaryAnalysis(core);
  RecoverReferenceFilter(core);
  if (core.detector.block != nullptr && core.detector.block->fastPole != nullptr) {
    RecoverDetector(*core.detector.block);
  }
  if (core.rateRecord != nullptr) RecoverMultiband(core.rateRecord->multiband);
}

}  // namespace zvk
