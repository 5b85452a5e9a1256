// Two module instances, one per programme channel, each steered by the same
// reference: the left and the right channel are processed against the
// microphone. Construction and Apply before the stream runs happen on the
// control thread; after that only the real-time thread touches the
// instances (controls reach it through a ControlQueue), and Process
// allocates nothing, takes no lock but the instances' own and does no I/O,
// for any number of frames.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "host/module_host.h"
#include "host/peak_limiter.h"
#include "tools/live/control_queue.h"

namespace zvk_live {

// What the meter shows, written by the real-time thread after each quantum.
struct MeterReading {
  float referenceRms;         // the microphone's RMS over the last quantum (linear)
  float liftDb[2];            // 20 log10 of the gain curve's mean, left and right
  std::int32_t gainState[2];  // 0..8, -1 before the first block
};

class StereoLeveller {
 public:
  static constexpr std::uint32_t kChunkFrames = 64;

  // Throws zvk_host::RunError when the module refuses the rate. With
  // `limiter`, the final peak limiter runs over both output channels, one
  // gain for both, and delays them by its latency.
  explicit StereoLeveller(std::uint32_t sampleRate,
                          std::optional<zvk_host::LimiterSettings> limiter = std::nullopt);

  // Sets a control on both instances; false when the module refuses it.
  bool Apply(ControlChange change);

  // Applies what the queue holds, then processes `frames` frames: each
  // programme channel against `reference`. Outputs may not alias inputs.
  void Process(ControlQueue& controls, const float* reference, const float* left,
               const float* right, float* outLeft, float* outRight, std::uint32_t frames);

  MeterReading Reading() const;
  // The limiter, when there is one.
  const zvk_host::PeakLimiter* limiter() const { return limiter_ ? &*limiter_ : nullptr; }

 private:
  void ProcessChannel(int channel, const float* reference, const float* programme, float* out,
                      std::uint32_t frames);

  std::array<std::unique_ptr<zvk_host::ModuleHost>, 2> hosts_;
  std::optional<zvk_host::PeakLimiter> limiter_;
  // One chunk interleaved as the module takes it: reference, programme.
  std::array<float, 2 * kChunkFrames> interleaved_{};
  std::array<float, 2 * kChunkFrames> processed_{};
  std::atomic<float> referenceRms_{0.0f};
  std::array<std::atomic<float>, 2> liftDb_{};
  std::array<std::atomic<std::int32_t>, 2> gainState_{};
};

}  // namespace zvk_live
