/*
 * Synthesizes a two-channel interleaved demo: a rumbling reference in channel 0 and speech-like
 * syllables in channel 1. SynthesizeDemo allocates the zeroed buffer, and each generator fills its
 * own channel from its own fixed seed, so neither depends on the other. Both build their signal in
 * double first and scale it afterwards, the speech by its peak and the rumble by its RMS, before
 * DemoRumbleLevelDb shapes the rumble over time.
 */
#include "host/demo_signal.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zvk_host {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Small deterministic generator (xorshift64*), so the demo is the same on
// every machine and build.
class Random {
 public:
  // The seed must not be 0: shifts and xors would keep the state at 0 forever.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  double Uniform() {  // [0, 1)
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    // Keeps the top 53 bits, as many as a double holds exactly, so the largest result is 1 - 2^-53
    // and never 1.
    return static_cast<double>((state_ * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
  }
  double Between(double low, double high) { return low + (high - low) * Uniform(); }

 private:
  std::uint64_t state_;
};

struct Vowel {
  double formant[3];
};

// Formant frequencies of a few vowels (Hz).
constexpr std::array<Vowel, 5> kVowels = {{
    {{730, 1090, 2440}},
    {{270, 2290, 3010}},
    {{300, 870, 2240}},
    {{530, 1840, 2480}},
    {{570, 840, 2410}},
}};
constexpr double kFormantWidth[3] = {90, 110, 160};

// Raised-cosine step from 0 to 1 over [0, 1].
double Smooth(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return 0.5 - 0.5 * std::cos(kPi * x);
}

// Weight of a harmonic at frequency f: a falling source spectrum shaped by
// three formant resonances.
double HarmonicWeight(double f, const Vowel& vowel) {
  // The floor of 0.05 keeps harmonics far from every formant faintly present.
  double weight = 0.05;
  for (int i = 0; i < 3; ++i) {
    // The width is the distance at which a resonance falls to half: 90 Hz off the first formant
    // adds 0.5 instead of 1.
    double d = (f - vowel.formant[i]) / kFormantWidth[i];
    weight += (i == 0 ? 1.0 : 0.6) / (1.0 + d * d);
  }
  // Falls as 1/f above 120 Hz, so 240 Hz gets half the weight. The max() keeps lower frequencies
  // from being boosted.
  return weight * 120.0 / std::max(f, 120.0);
}

void AddPrimary(std::vector<float>& out, std::size_t frames) {
  // Every random choice below draws from this one sequence, so adding, removing or reordering a
  // draw changes all the speech after it.
  Random random(0x5eed0001);
  std::vector<double> primary(frames, 0.0);
  const double rate = kDemoRate;
  double t = 0.4;
  while (t < kDemoSeconds - 1.0) {
    double phraseEnd = std::min(t + random.Between(1.4, 3.0), kDemoSeconds - 0.5);
    double phraseStart = t;
    // Only a syllable's start is tested against phraseEnd, so the last one can run past it by up
    // to 0.30 s.
    while (t < phraseEnd) {
      double length = random.Between(0.12, 0.30);
      // Uniform() stays below 1, so the index is at most 4.
      const Vowel& vowel = kVowels[static_cast<std::size_t>(random.Uniform() * kVowels.size())];
      double loudness = random.Between(0.55, 1.0);
      bool fricative = random.Uniform() < 0.3;
      auto first = static_cast<std::size_t>(t * rate);
      auto last = std::min(frames, static_cast<std::size_t>((t + length) * rate));
      double phase = 0.0;
      std::array<double, 40> weights{};
      int harmonics = 0;
      double fricativeState = 0.0;
      for (std::size_t n = first; n < last; ++n) {
        double local = static_cast<double>(n) / rate - t;
        double inPhrase = static_cast<double>(n) / rate - phraseStart;
        // Intonation: a slow wobble on a falling line across the phrase.
        double f0 = 150.0 * (1.0 + 0.08 * std::sin(2.0 * kPi * 0.9 * inPhrase)) *
                    (1.0 - 0.12 * inPhrase / (phraseEnd - phraseStart));
        // The weights follow the gliding pitch only every 32 samples, which saves computing them
        // for each one. The first sample of a syllable passes the test, so harmonics is set before
        // its first use.
        if ((n - first) % 32 == 0) {
          // Harmonics stop at 4000 Hz: a pitch of 150 Hz gives 26. The cap of 40 is the size of
          // weights.
          harmonics = std::min(40, static_cast<int>(4000.0 / f0));
          for (int k = 1; k <= harmonics; ++k) weights[k - 1] = HarmonicWeight(k * f0, vowel);
        }
        phase += 2.0 * kPi * f0 / rate;
        // Removing a whole turn is inaudible, since k is an integer and each k * phase moves by
        // whole turns too.
        if (phase > 2.0 * kPi) phase -= 2.0 * kPi;
        double voiced = 0.0;
        for (int k = 1; k <= harmonics; ++k) voiced += weights[k - 1] * std::sin(k * phase);
        // Fades in over 25 ms and out over 50 ms, so a syllable starts and ends without a click.
        // The shortest, 0.12 s, still has room for both.
        double envelope = Smooth(local / 0.025) * Smooth((length - local) / 0.05);
        double sample = voiced * envelope * loudness;
        if (fricative && local < 0.05) {
          // A hiss: differenced white noise, fading out.
          double white = random.Between(-1.0, 1.0);
          // Differencing neighbouring samples weakens the low frequencies of the noise, leaving a
          // bright hiss.
          double hiss = white - fricativeState;
          fricativeState = white;
          sample += 0.6 * hiss * (1.0 - local / 0.05);
        }
        primary[n] += sample;
      }
      t += length + random.Between(0.03, 0.09);
    }
    // Counted from phraseEnd, not from the last syllable's end. The pause of at least 0.35 s
    // exceeds the possible overrun of 0.30 s, so phrases do not overlap.
    t = phraseEnd + random.Between(0.35, 0.8);
  }
  double peak = 0.0;
  for (double x : primary) peak = std::max(peak, std::fabs(x));
  double scale = peak > 0.0 ? 0.35 / peak : 0.0;  // peaks at about -9 dBFS
  // Odd samples are channel 1. Scaling by the peak needs the whole signal, hence the separate
  // buffer.
  for (std::size_t n = 0; n < frames; ++n) out[2 * n + 1] = static_cast<float>(primary[n] * scale);
}

void AddReference(std::vector<float>& out, std::size_t frames) {
  Random random(0x5eed0002);
  const double rate = kDemoRate;
  constexpr double kFrequency[5] = {38, 52, 71, 97, 130};
  constexpr double kAmplitude[5] = {1.0, 0.8, 0.6, 0.45, 0.3};
  double phase[5];
  for (double& p : phase) p = random.Between(0.0, 2.0 * kPi);
  // Noise through four one-pole low-passes at 120 Hz: a dull roar under
  // the tones.
  const double pole = std::exp(-2.0 * kPi * 120.0 / rate);
  double lp[4] = {0.0, 0.0, 0.0, 0.0};
  std::vector<double> rumble(frames);
  double sumOfSquares = 0.0;
  for (std::size_t n = 0; n < frames; ++n) {
    double time = static_cast<double>(n) / rate;
    double sample = 0.0;
    for (int i = 0; i < 5; ++i) {
      // Each tone drifts by 2% either way at its own slow rate, from 0.13 to 0.33 Hz, so the tones
      // do not waver together.
      double wobble = 1.0 + 0.02 * std::sin(2.0 * kPi * (0.13 + 0.05 * i) * time);
      phase[i] += 2.0 * kPi * kFrequency[i] * wobble / rate;
      if (phase[i] > 2.0 * kPi) phase[i] -= 2.0 * kPi;
      sample += kAmplitude[i] * std::sin(phase[i]);
    }
    double noise = random.Between(-1.0, 1.0);
    // The chained assignment feeds each stage's output to the next, so the order of the stages
    // matters. The factor (1 - pole) gives each stage unity gain at 0 Hz.
    for (double& state : lp) noise = state = (1.0 - pole) * noise + pole * state;
    sample += 60.0 * noise;
    rumble[n] = sample;
    sumOfSquares += sample * sample;
  }
  // Brings the rumble to an RMS of 1 over its whole length, so the gain below sets its level in
  // dBFS directly: -20 dB multiplies by 0.1. The factor 60 on the noise therefore changes only its
  // balance with the tones.
  double unit = 1.0 / std::sqrt(sumOfSquares / static_cast<double>(frames));
  for (std::size_t n = 0; n < frames; ++n) {
    double gain = std::pow(10.0, DemoRumbleLevelDb(static_cast<double>(n) / rate) / 20.0);
    out[2 * n] = static_cast<float>(rumble[n] * unit * gain);
  }
}

}  // namespace

// Times outside the table hold the first or last level. The search needs the points in ascending
// time, with no two equal, or the division for x fails.
double DemoRumbleLevelDb(double t) {
  // (time s, RMS level dBFS), joined by raised-cosine ramps.
  constexpr double kPoints[][2] = {{0, -60},  {2, -60},    {7, -13},    {10, -13}, {13, -45},
                                   {15, -45}, {16.5, -17}, {17.5, -17}, {19, -60}, {20, -60}};
  constexpr std::size_t kCount = sizeof(kPoints) / sizeof(kPoints[0]);
  if (t <= kPoints[0][0]) return kPoints[0][1];
  for (std::size_t i = 1; i < kCount; ++i) {
    if (t <= kPoints[i][0]) {
      // At 4.5 s, between (2, -60) and (7, -13), x is 0.5 and Smooth gives 0.5, so the level is
      // -60 + 47 * 0.5 = -36.5 dB.
      double x = (t - kPoints[i - 1][0]) / (kPoints[i][0] - kPoints[i - 1][0]);
      return kPoints[i - 1][1] + (kPoints[i][1] - kPoints[i - 1][1]) * Smooth(x);
    }
  }
  return kPoints[kCount - 1][1];
}

std::vector<float> SynthesizeDemo() {
  const auto frames = static_cast<std::size_t>(kDemoRate) * kDemoSeconds;
  std::vector<float> out(2 * frames, 0.0f);
  AddPrimary(out, frames);
  AddReference(out, frames);
  return out;
}

}  // namespace zvk_host
