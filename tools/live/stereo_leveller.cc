#include "tools/live/stereo_leveller.h"

#include <cmath>

#include "adapter/inspect.h"
#include "host/errors.h"

namespace zvk_live {

namespace {

// The stereo mode runs on an instance initialised for two channels.
constexpr std::uint32_t kModuleChannels = 2;

}  // namespace

StereoLeveller::StereoLeveller(std::uint32_t sampleRate,
                               std::optional<zvk_host::LimiterSettings> limiter) {
  if (limiter) limiter_.emplace(sampleRate, 2, *limiter);
  if (!host_.Initialize(sampleRate, kModuleChannels)) {
    throw zvk_host::RunError("the module refused the rate " + std::to_string(sampleRate));
  }
}

bool StereoLeveller::Apply(ControlChange change) { return host_.Set(change.id, change.value); }

void StereoLeveller::Process(ControlQueue& controls, const float* reference, const float* left,
                             const float* right, float* outLeft, float* outRight,
                             std::uint32_t frames) {
  ControlChange change;
  while (controls.Pop(&change)) Apply(change);
  if (frames == 0) return;
  // Any length: the module works through it in its own blocks of 64 frames.
  // It reads each block of every channel before it writes the block, so the
  // output may be the programme's own buffers.
  host_.ProcessStereo({{left, right}, {reference, nullptr}, {outLeft, outRight}}, frames);
  ZVKEngineSnapshot snapshot;
  if (ZVKInspectEngine(host_.instance(), false, frames, &snapshot)) {
    const float lift = snapshot.curvesValid && snapshot.gainCurveMean > 0.0f
                           ? 20.0f * std::log10(snapshot.gainCurveMean)
                           : 0.0f;
    liftDb_.store(lift, std::memory_order_relaxed);
    gainState_.store(snapshot.gainState, std::memory_order_relaxed);
  }
  if (limiter_) {
    float* const out[2] = {outLeft, outRight};
    limiter_->ProcessPlanar(out, out, frames);
  }
  double sum = 0.0;
  for (std::uint32_t k = 0; k < frames; ++k) {
    sum += static_cast<double>(reference[k]) * reference[k];
  }
  referenceRms_.store(static_cast<float>(std::sqrt(sum / frames)), std::memory_order_relaxed);
}

MeterReading StereoLeveller::Reading() const {
  return {referenceRms_.load(std::memory_order_relaxed), liftDb_.load(std::memory_order_relaxed),
          gainState_.load(std::memory_order_relaxed)};
}

}  // namespace zvk_live
