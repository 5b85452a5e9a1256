// One module instance in its stereo mode (adapter/stereo_process.h): the
// programme's left and right channel levelled as one image against the
// microphone, with one set of gains for both, so that the balance holds
// while the lift follows the room. Construction and Apply before the stream
// runs happen on the control thread; after that only the real-time thread
// touches the instance (controls reach it through a ControlQueue), and
// Process allocates nothing, takes no lock but the instance's own and does
// no I/O, for any number of frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "host/module_host.h"
#include "host/peak_limiter.h"
#include "tools/live/control_queue.h"

namespace zvk_live {

// What the meter shows, written by the real-time thread after each quantum.
struct MeterReading {
  float referenceRms;      // the microphone's RMS over the last quantum (linear)
  float liftDb;            // 20 log10 of the gain curve's mean, both channels'
  std::int32_t gainState;  // 0..8, -1 before the first block
};

class StereoLeveller {
 public:
  // Throws zvk_host::RunError when the module refuses the rate. With
  // `limiter`, the final peak limiter runs over both output channels, one
  // gain for both, and delays them by its latency.
  explicit StereoLeveller(std::uint32_t sampleRate,
                          std::optional<zvk_host::LimiterSettings> limiter = std::nullopt);

  // Sets a control; false when the module refuses it.
  bool Apply(ControlChange change);

  // Applies what the queue holds, then processes `frames` frames: the
  // programme against `reference`. Any buffer may be any other.
  void Process(ControlQueue& controls, const float* reference, const float* left,
               const float* right, float* outLeft, float* outRight, std::uint32_t frames);

  MeterReading Reading() const;
  // The limiter, when there is one.
  const zvk_host::PeakLimiter* limiter() const { return limiter_ ? &*limiter_ : nullptr; }

 private:
  zvk_host::ModuleHost host_;
  std::optional<zvk_host::PeakLimiter> limiter_;
  std::atomic<float> referenceRms_{0.0f};
  std::atomic<float> liftDb_{0.0f};
  std::atomic<std::int32_t> gainState_{-1};
};

}  // namespace zvk_live
