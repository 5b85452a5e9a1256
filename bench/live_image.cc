// Whether zvk-live's leveller keeps a stereo programme's image while it
// lifts it: stereo programmes with a level difference between the channels
// (a source panned off centre, a wide mix, a hard-panned source) go through
// the live leveller (one instance in the module's stereo mode) with pink
// noise of rising level as the reference; the table gives each channel's
// lift (output RMS, last 4 of 8 s, against the same programme processed
// with a silent reference), the shift of the balance between them, and the
// lift the louder channel gets alone (both channels equal, the module's
// linked path), which the stereo lift should follow; all in dB. A source in
// both channels must keep its place (balance shift at most 0.1 dB, and the
// program exits 1 otherwise, or when a silent channel makes a sound); two
// sources, one a channel, get the same band gains, and their relative
// level is shown apart: different spectra take different broadband lifts
// from one set of band gains.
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
    bool oneSource;  // the same source in both channels, or one channel silent
  };
  std::vector<Case> cases = {
      {"same voice, right 6 dB down", speech, Scaled(speech, -6.0), true},
      {"same voice, right 20 dB down", speech, Scaled(speech, -20.0), true},
      {"loud voice left (-8 dBFS), right 12 dB down", Scaled(speech, 12.0), speech, true},
      {"voice hard left, right silent", speech, silence, true},
      {"two voices, right 10 dB down", speech, Scaled(other, -10.0), false},
  };

  std::printf(
      "reference-gain-db %d (lift begins near -45 dBFS); lifts in dB, left / right,\n"
      "and the balance shift (left lift - right lift)\n\n",
      kGain);
  std::printf("%-46s %6s %15s %7s %7s\n", "programme", "noise", "lift L / R", "shift", "alone");
  double worst[2] = {0.0, 0.0};     // balance shift: one source, two sources
  double furthest[2] = {0.0, 0.0};  // the stereo lift from the louder channel's alone
  bool silentStayedSilent = true;
  for (const Case& c : cases) {
    const Levels quiet = Run(c.left, c.right, silence, kGain);
    // The louder channel (the left in every case) in both channels.
    const Levels quietAlone = Run(c.left, c.left, silence, kGain);
    for (double noise : {-45.0, -40.0, -35.0, -30.0, -25.0}) {
      const std::vector<float> reference = zvk_live_test::PinkNoise(frames, noise);
      const Levels loud = Run(c.left, c.right, reference, kGain);
      const Levels alone = Run(c.left, c.left, reference, kGain);
      const double liftLeft = 10.0 * std::log10(loud.left / quiet.left);
      const double liftAlone = 10.0 * std::log10(alone.left / quietAlone.left);
      furthest[!c.oneSource] = std::fmax(furthest[!c.oneSource], std::fabs(liftLeft - liftAlone));
      if (quiet.right == 0.0) {
        silentStayedSilent = silentStayedSilent && loud.right == 0.0;
        std::printf("%-46s %6.0f %+7.2f/%6s %7s %+7.2f\n", c.name, noise, liftLeft,
                    loud.right == 0.0 ? "silent" : "SOUND", "", liftAlone);
        continue;
      }
      const double liftRight = 10.0 * std::log10(loud.right / quiet.right);
      const double shift = liftLeft - liftRight;
      worst[!c.oneSource] = std::fmax(worst[!c.oneSource], std::fabs(shift));
      std::printf("%-46s %6.0f %+7.2f/%+6.2f %+7.2f %+7.2f\n", c.name, noise, liftLeft, liftRight,
                  shift, liftAlone);
    }
  }
  std::printf(
      "\none source in both channels (its place in the image): largest balance shift %.2f dB,\n"
      "  the stereo lift at most %.2f dB from the louder channel's alone; a silent channel %s\n"
      "two sources, one a channel (their relative level): largest shift %.2f dB,\n"
      "  the stereo lift at most %.2f dB from the louder channel's alone\n",
      worst[0], furthest[0], silentStayedSilent ? "stayed silent" : "DID NOT stay silent", worst[1],
      furthest[1]);
  return worst[0] <= 0.1 && silentStayedSilent ? 0 : 1;
}
