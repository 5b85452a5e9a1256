// Whether a stereo programme keeps its image while the module lifts it
// against a rising noise reference: the four programmes of the stereo
// issue (one voice with the right 6 dB or 20 dB down, two voices, a loud
// voice near full scale) and two hard-panned ones, at 48000 Hz, through
// the module as its hosts drive it. Each programme goes through
//   two instances: one per channel, each linked with the same reference
//                  (what a host without the stereo mode does), and
//   linked stereo: one instance, ZVKProcessStereo, the same reference.
// The lift of a channel is its output energy against the same programme
// processed with a silent reference (last 4 of 8 s), in dB; the shift is
// left lift minus right lift, the move of the balance. "mono" is the lift
// one instance gives the louder channel alone: the stereo lift should
// follow it. The program fails when a source in both channels moves by
// more than 0.1 dB or a silent channel does not stay silent.
//   zvk_stereo_image   (make stereo-image)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "adapter/stereo_process.h"
#include "host/demo_signal.h"
#include "interface/exports.h"
#include "interface/parameter_table.h"
#include "tests/live/pink_noise.h"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kCall = 1024;
constexpr std::int32_t kReferenceGainDb = 28;  // the lift begins near -45 dBFS

struct Levels {
  double left = 0.0, right = 0.0;  // output energy over the measured half
};

IZVKTechWrapper* Instance(std::uint32_t channels) {
  IZVKTechWrapper* instance = ZVKCreateTechInstance();
  instance->Initialize(kRate, channels, 1, true);
  instance->SetParameter(ParamReferenceGainDb, kReferenceGainDb);
  return instance;
}

void Accumulate(double& energy, const float* x, std::uint32_t n) {
  for (std::uint32_t k = 0; k < n; ++k) energy += static_cast<double>(x[k]) * x[k];
}

// One channel linked with the reference (channel 0), as Process gives it.
std::vector<float> Linked(const std::vector<float>& programme,
                          const std::vector<float>& reference) {
  IZVKTechWrapper* instance = Instance(2);
  std::vector<float> stream(2 * kCall), out(2 * kCall), result(programme.size());
  for (std::size_t first = 0; first + kCall <= programme.size(); first += kCall) {
    for (std::uint32_t k = 0; k < kCall; ++k) {
      stream[2 * k] = reference[first + k];
      stream[2 * k + 1] = programme[first + k];
    }
    instance->Process(stream.data(), kCall, out.data());
    for (std::uint32_t k = 0; k < kCall; ++k) result[first + k] = out[2 * k + 1];
  }
  ZVKDestroyTechInstance(instance);
  return result;
}

double MeasuredEnergy(const std::vector<float>& x) {
  double energy = 0.0;
  Accumulate(energy, x.data() + x.size() / 2, static_cast<std::uint32_t>(x.size() / 2));
  return energy;
}

Levels TwoInstances(const std::vector<float>& left, const std::vector<float>& right,
                    const std::vector<float>& reference) {
  return {MeasuredEnergy(Linked(left, reference)), MeasuredEnergy(Linked(right, reference))};
}

Levels LinkedStereo(const std::vector<float>& left, const std::vector<float>& right,
                    const std::vector<float>& reference) {
  IZVKTechWrapper* instance = Instance(2);
  std::vector<float> outLeft(left.size()), outRight(left.size());
  for (std::size_t first = 0; first + kCall <= left.size(); first += kCall) {
    const ZVKStereoBuffers buffers{{left.data() + first, right.data() + first},
                                   {reference.data() + first, nullptr},
                                   {outLeft.data() + first, outRight.data() + first}};
    ZVKProcessStereo(instance, buffers, kCall);
  }
  ZVKDestroyTechInstance(instance);
  return {MeasuredEnergy(outLeft), MeasuredEnergy(outRight)};
}

std::vector<float> Scaled(const std::vector<float>& x, double db) {
  std::vector<float> y(x.size());
  const auto g = static_cast<float>(std::pow(10.0, db / 20.0));
  for (std::size_t i = 0; i < x.size(); ++i) y[i] = g * x[i];
  return y;
}

double Db(double ratio) { return 10.0 * std::log10(ratio); }

}  // namespace

int main() {
  const std::vector<float> demo = zvk_host::SynthesizeDemo();
  const std::size_t frames = 8 * kRate;
  std::vector<float> speech(frames), other(frames);
  double sum = 0.0;
  for (std::size_t k = 0; k < frames; ++k) {
    speech[k] = demo[2 * k + 1];
    other[k] = demo[2 * (k + frames) + 1];  // another voice: the same one 8 s later
    sum += static_cast<double>(speech[k]) * speech[k];
  }
  // Speech at -20 dBFS RMS, the level the calibration assumes.
  const double toMinus20 = -20.0 - 10.0 * std::log10(sum / static_cast<double>(frames));
  speech = Scaled(speech, toMinus20);
  other = Scaled(other, toMinus20);
  const std::vector<float> silence(frames, 0.0f);
  // oneSource: both channels carry the same source, so the balance is its
  // place in the image; otherwise two sources, one per channel, and the
  // balance is their relative level.
  struct Case {
    const char* name;
    bool oneSource;
    std::vector<float> left, right;
  };
  const std::vector<Case> cases = {
      {"one voice, right 6 dB down", true, speech, Scaled(speech, -6.0)},
      {"two voices, right 10 dB down", false, speech, Scaled(other, -10.0)},
      {"one voice, right 20 dB down", true, speech, Scaled(speech, -20.0)},
      {"loud voice left (-8 dBFS), right 12 dB down", true, Scaled(speech, 12.0), speech},
      {"two voices, hard left and hard right", false, speech, other},
      {"one voice hard left, right silent", true, speech, silence},
  };
  std::printf("reference-gain-db %d; pink noise reference at the level given; lifts in dB\n\n",
              kReferenceGainDb);
  std::printf("%-44s %6s | %-22s | %-22s | %6s\n", "programme", "noise", "two instances L/R shift",
              "linked stereo L/R shift", "mono");
  // Largest shifts: [one source, two sources].
  double worstTwo[2] = {0.0, 0.0}, worstLinked[2] = {0.0, 0.0}, worstFollow[2] = {0.0, 0.0};
  bool silentStaysSilent = true;
  for (const Case& c : cases) {
    const Levels quietTwo = TwoInstances(c.left, c.right, silence);
    const Levels quietLinked = LinkedStereo(c.left, c.right, silence);
    const bool rightSilent = quietLinked.right == 0.0;
    for (const double noise : {-45.0, -40.0, -35.0, -30.0, -25.0}) {
      const std::vector<float> reference = zvk_live_test::PinkNoise(frames, noise);
      const Levels two = TwoInstances(c.left, c.right, reference);
      const Levels linked = LinkedStereo(c.left, c.right, reference);
      const double twoLeft = Db(two.left / quietTwo.left);
      const double linkedLeft = Db(linked.left / quietLinked.left);
      // The left channel is the louder one in every case: its lift alone.
      const double mono = twoLeft;
      char twoText[32], linkedText[32];
      if (rightSilent) {
        std::snprintf(twoText, sizeof twoText, "%+6.2f/  -        -", twoLeft);
        std::snprintf(linkedText, sizeof linkedText, "%+6.2f/  -   R %s", linkedLeft,
                      linked.right == 0.0 ? "silent" : "NOT SILENT");
        silentStaysSilent = silentStaysSilent && linked.right == 0.0;
      } else {
        const double twoRight = Db(two.right / quietTwo.right);
        const double linkedRight = Db(linked.right / quietLinked.right);
        const int kind = c.oneSource ? 0 : 1;
        worstTwo[kind] = std::fmax(worstTwo[kind], std::fabs(twoLeft - twoRight));
        worstLinked[kind] = std::fmax(worstLinked[kind], std::fabs(linkedLeft - linkedRight));
        std::snprintf(twoText, sizeof twoText, "%+6.2f/%+6.2f %+6.2f", twoLeft, twoRight,
                      twoLeft - twoRight);
        std::snprintf(linkedText, sizeof linkedText, "%+6.2f/%+6.2f %+6.2f", linkedLeft,
                      linkedRight, linkedLeft - linkedRight);
      }
      const int kind = c.oneSource ? 0 : 1;
      worstFollow[kind] = std::fmax(worstFollow[kind], std::fabs(linkedLeft - mono));
      std::printf("%-44s %6.0f | %-22s | %-22s | %+6.2f\n", c.name, noise, twoText, linkedText,
                  mono);
    }
  }
  for (int kind = 0; kind < 2; ++kind) {
    std::printf("\n%s:\n", kind == 0 ? "one source in both channels (its place in the image)"
                                     : "two sources, one per channel (their relative level)");
    std::printf("  largest balance shift: two instances %.2f dB, linked stereo %.2f dB\n",
                worstTwo[kind], worstLinked[kind]);
    std::printf(
        "  largest difference of the linked lift from the louder channel's mono lift: "
        "%.2f dB\n",
        worstFollow[kind]);
  }
  std::printf("a silent channel stays silent: %s\n", silentStaysSilent ? "yes" : "NO");
  // The stereo mode's promise: a source keeps its place within 0.1 dB.
  return worstLinked[0] <= 0.1 && silentStaysSilent ? 0 : 1;
}
