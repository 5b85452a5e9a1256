// How far the two channels' lifts drift apart when each programme channel is
// processed against the same reference by an instance of its own, as
// zvk-live does. Stereo programmes with a level difference between the
// channels (a source panned off centre, a wide mix) go through the live
// leveller with pink noise of rising level as the reference; the table
// gives each channel's lift (output RMS over input RMS, last 4 of 8 s,
// against the same programme processed with a silent reference) and the
// shift of the balance between them, in dB.
//   zvk_live_image     (make bench-live)
#include <cmath>
#include <cstdio>
#include <vector>

#include "host/demo_signal.h"
#include "interface/parameter_table.h"
#include "tests/live/pink_noise.h"
#include "tools/live/stereo_leveller.h"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kQuantum = 1024;

struct Levels {
  double left, right;  // output energy over the measured part
};

Levels Run(const std::vector<float>& left, const std::vector<float>& right,
           const std::vector<float>& reference, std::int32_t referenceGainDb) {
  zvk_live::StereoLeveller leveller(kRate);
  zvk_live::ControlQueue controls;
  controls.Push({ParamReferenceGainDb, referenceGainDb});
  std::vector<float> outLeft(kQuantum), outRight(kQuantum);
  Levels levels{0.0, 0.0};
  for (std::size_t first = 0; first + kQuantum <= left.size(); first += kQuantum) {
    leveller.Process(controls, reference.data() + first, left.data() + first, right.data() + first,
                     outLeft.data(), outRight.data(), kQuantum);
    if (first < left.size() / 2) continue;
    for (std::uint32_t k = 0; k < kQuantum; ++k) {
      levels.left += static_cast<double>(outLeft[k]) * outLeft[k];
      levels.right += static_cast<double>(outRight[k]) * outRight[k];
    }
  }
  return levels;
}

std::vector<float> Scaled(const std::vector<float>& x, double db) {
  std::vector<float> y(x.size());
  float g = static_cast<float>(std::pow(10.0, db / 20.0));
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = g * x[i];
  return y;
}

}  // namespace

int main() {
  std::vector<float> demo = zvk_host::SynthesizeDemo();
  const std::size_t frames = 8 * kRate;
  std::vector<float> speech(frames), other(frames);
  double sum = 0.0;
  for (std::size_t k = 0; k < frames; ++k) {
    speech[k] = demo[2 * k + 1];
    // Different material on the other side: the same voice 8 s later.
    other[k] = demo[2 * (k + frames) + 1];
    sum += static_cast<double>(speech[k]) * speech[k];
  }
  // Speech at -20 dBFS RMS, the level the calibration assumes.
  speech = Scaled(speech, -20.0 - 10.0 * std::log10(sum / frames));
  other = Scaled(other, -20.0 - 10.0 * std::log10(sum / frames));
  const std::vector<float> silence(frames, 0.0f);
  constexpr std::int32_t kGain = 28;  // the lift begins at -45 dBFS
  struct Case {
    const char* name;
    std::vector<float> left, right;
  };
  std::vector<Case> cases = {
      {"same voice, right 6 dB down", speech, Scaled(speech, -6.0)},
      {"same voice, right 20 dB down", speech, Scaled(speech, -20.0)},
      {"loud voice left (-8 dBFS), right 12 dB down", Scaled(speech, 12.0), speech},
      {"two voices, right 10 dB down", speech, Scaled(other, -10.0)},
  };
  std::printf(
      "reference-gain-db %d (lift begins near -45 dBFS); lifts in dB, left / right,\n"
      "and the balance shift (left lift - right lift)\n\n",
      kGain);
  std::printf("%-46s %8s %15s %8s\n", "programme", "noise", "lift L / R", "shift");
  double worst = 0.0;
  for (const Case& c : cases) {
    Levels quiet = Run(c.left, c.right, silence, kGain);
    for (double noise : {-45.0, -40.0, -35.0, -30.0, -25.0}) {
      Levels loud = Run(c.left, c.right, zvk_live_test::PinkNoise(frames, noise), kGain);
      double liftLeft = 10.0 * std::log10(loud.left / quiet.left);
      double liftRight = 10.0 * std::log10(loud.right / quiet.right);
      double shift = liftLeft - liftRight;
      worst = std::fmax(worst, std::fabs(shift));
      std::printf("%-46s %8.0f %+7.2f/%+6.2f %+8.2f\n", c.name, noise, liftLeft, liftRight, shift);
    }
  }
  std::printf("\nlargest balance shift: %.2f dB\n", worst);
  return 0;
}
