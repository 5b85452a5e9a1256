#include "tools/live/stereo_leveller.h"

#include <cmath>

#include "adapter/inspect.h"
#include "host/errors.h"

namespace zvk_live {

namespace {

// The module takes two channels in linked mode: channel 0 the reference,
// channel 1 the programme, and returns the processed programme.
constexpr std::uint32_t kModuleChannels = 2;

}  // namespace

StereoLeveller::StereoLeveller(std::uint32_t sampleRate,
                               std::optional<zvk_host::LimiterSettings> limiter) {
  if (limiter) limiter_.emplace(sampleRate, 2, *limiter);
  for (auto& host : hosts_) {
    host = std::make_unique<zvk_host::ModuleHost>();
    if (!host->Initialize(sampleRate, kModuleChannels)) {
      throw zvk_host::RunError("the module refused the rate " + std::to_string(sampleRate));
    }
    // One whole chunk sizes the module's buffers for every quantum to come;
    // a new Initialize then returns the engine to its start.
    interleaved_.fill(0.0f);
    host->instance()->Process(interleaved_.data(), kChunkFrames, processed_.data());
    host->Initialize(sampleRate, kModuleChannels);
  }
  for (int c = 0; c < 2; ++c) gainState_[c].store(-1);
}

bool StereoLeveller::Apply(ControlChange change) {
  bool accepted = true;
  for (auto& host : hosts_) accepted = host->Set(change.id, change.value) && accepted;
  return accepted;
}

void StereoLeveller::ProcessChannel(int channel, const float* reference, const float* programme,
                                    float* out, std::uint32_t frames) {
  IZVKTechWrapper* instance = hosts_[channel]->instance();
  std::uint32_t done = 0;
  std::uint32_t count = 0;
  while (done < frames) {
    count = frames - done < kChunkFrames ? frames - done : kChunkFrames;
    for (std::uint32_t k = 0; k < count; ++k) {
      interleaved_[2 * k] = reference[done + k];
      interleaved_[2 * k + 1] = programme[done + k];
    }
    instance->Process(interleaved_.data(), count, processed_.data());
    for (std::uint32_t k = 0; k < count; ++k) out[done + k] = processed_[2 * k];
    done += count;
  }
  ZVKEngineSnapshot snapshot;
  if (count > 0 && ZVKInspectEngine(instance, false, count, &snapshot)) {
    float lift = snapshot.curvesValid && snapshot.gainCurveMean > 0.0f
                     ? 20.0f * std::log10(snapshot.gainCurveMean)
                     : 0.0f;
    liftDb_[channel].store(lift, std::memory_order_relaxed);
    gainState_[channel].store(snapshot.gainState, std::memory_order_relaxed);
  }
}

void StereoLeveller::Process(ControlQueue& controls, const float* reference, const float* left,
                             const float* right, float* outLeft, float* outRight,
                             std::uint32_t frames) {
  ControlChange change;
  while (controls.Pop(&change)) Apply(change);
  ProcessChannel(0, reference, left, outLeft, frames);
  ProcessChannel(1, reference, right, outRight, frames);
  if (limiter_) {
    float* const out[2] = {outLeft, outRight};
    limiter_->ProcessPlanar(out, out, frames);
  }
  if (frames > 0) {
    double sum = 0.0;
    for (std::uint32_t k = 0; k < frames; ++k)
      sum += static_cast<double>(reference[k]) * reference[k];
    referenceRms_.store(static_cast<float>(std::sqrt(sum / frames)), std::memory_order_relaxed);
  }
}

MeterReading StereoLeveller::Reading() const {
  MeterReading reading;
  reading.referenceRms = referenceRms_.load(std::memory_order_relaxed);
  for (int c = 0; c < 2; ++c) {
    reading.liftDb[c] = liftDb_[c].load(std::memory_order_relaxed);
    reading.gainState[c] = gainState_[c].load(std::memory_order_relaxed);
  }
  return reading;
}

}  // namespace zvk_live
