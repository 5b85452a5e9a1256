#include "host/lift_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using zvk_host::LiftFigures;
using zvk_host::LiftMeter;

constexpr std::uint32_t kRate = 48000;

// A stretch of a run: the programme at `inputDbfs` RMS (a 440 Hz tone),
// the output `liftDb` above it, the reference at `referenceDbfs`.
struct Stretch {
  double seconds;
  double inputDbfs;
  double liftDb;
  double referenceDbfs;
};

// Interleaved input (reference, programme) and the output, fed in pieces.
LiftFigures Measure(const std::vector<Stretch>& stretches, bool withReference = true) {
  LiftMeter meter(kRate);
  std::vector<float> input, output;
  std::size_t k = 0;
  for (const Stretch& s : stretches) {
    const auto frames = static_cast<std::size_t>(s.seconds * kRate);
    const double amplitude = std::sqrt(2.0) * std::pow(10.0, s.inputDbfs / 20.0);
    const double reference = std::sqrt(2.0) * std::pow(10.0, s.referenceDbfs / 20.0);
    for (std::size_t i = 0; i < frames; ++i, ++k) {
      const double phase = std::sin(2.0 * 3.14159265358979 * 440.0 * k / kRate);
      input.push_back(static_cast<float>(reference * phase));
      input.push_back(static_cast<float>(amplitude * phase));
      output.push_back(static_cast<float>(amplitude * std::pow(10.0, s.liftDb / 20.0) * phase));
    }
  }
  for (std::size_t at = 0; at < output.size(); at += 1000) {
    const std::size_t n = std::min<std::size_t>(1000, output.size() - at);
    meter.Add(input.data() + 2 * at, 2, 1, 1, withReference ? 0 : -1, output.data() + at, 1, n);
  }
  return meter.Figures();
}

TEST(LiftMeter, SilenceUnderTheGateDoesNotCountAsLift) {
  // Speech-level input lifted 6 dB, then a silent input whose output still
  // rings at -37.8 dBFS: 58 dB of "lift" nobody hears.
  const LiftFigures f = Measure({{2.0, -20.0, 6.0, -30.0}, {3.0, -96.0, 58.2, -60.0}});
  EXPECT_NEAR(f.audibleSeconds, 2.0, 1e-9);
  EXPECT_NEAR(f.meanDb, 6.0, 0.01);
  EXPECT_NEAR(f.maxDb, 6.0, 0.01);
  EXPECT_NEAR(f.sustainedDb, 6.0, 0.01);
  EXPECT_NEAR(f.secondsAboveShown, 2.0, 1e-9);
}

TEST(LiftMeter, MeanSustainedAndTimeAboveThreeDecibels) {
  struct Case {
    std::vector<Stretch> run;
    double mean, max, sustained, above, referenceLoudest;
  };
  const Case cases[] = {
      // A quiet room, then 1.5 s of loud noise that lifts by 12 dB.
      {{{3.0, -20.0, 0.5, -60.0}, {1.5, -20.0, 12.0, -25.0}, {2.0, -20.0, 0.5, -60.0}},
       (5.0 * 0.5 + 1.5 * 12.0) / 6.5,
       12.0,
       12.0,
       1.5,
       -25.0},
      // One 100 ms window of a large lift is no sustained lift.
      {{{2.0, -20.0, 1.0, -40.0}, {0.1, -20.0, 10.0, -40.0}, {2.0, -20.0, 1.0, -40.0}},
       (4.0 * 1.0 + 0.1 * 10.0) / 4.1,
       10.0,
       10.0 * std::log10((9.0 * std::pow(10.0, 0.1) + 10.0) / 10.0),
       0.1,
       -40.0},
      // Shorter than a second: the whole run is the stretch.
      {{{0.55, -30.0, 4.0, -50.0}}, 4.0, 4.0, 4.0, 0.55, -50.0},
  };
  for (const Case& c : cases) {
    const LiftFigures f = Measure(c.run);
    EXPECT_NEAR(f.meanDb, c.mean, 0.01);
    EXPECT_NEAR(f.maxDb, c.max, 0.01);
    EXPECT_NEAR(f.sustainedDb, c.sustained, 0.01);
    EXPECT_NEAR(f.secondsAboveShown, c.above, 1e-9);
    EXPECT_NEAR(f.referenceLoudestDbfs, c.referenceLoudest, 0.01);
  }
}

TEST(LiftMeter, NothingAudibleOrNoReferenceGivesNoFigure) {
  const LiftFigures quiet = Measure({{2.0, -50.0, 10.0, -20.0}});
  EXPECT_TRUE(std::isnan(quiet.meanDb));
  EXPECT_TRUE(std::isnan(quiet.maxDb));
  EXPECT_TRUE(std::isnan(quiet.sustainedDb));
  EXPECT_EQ(quiet.audibleSeconds, 0.0);
  EXPECT_NEAR(quiet.referenceLoudestDbfs, -20.0, 0.01);
  EXPECT_TRUE(std::isnan(Measure({{2.0, -20.0, 3.0, -20.0}}, false).referenceLoudestDbfs));
  EXPECT_TRUE(std::isnan(LiftMeter(kRate).Figures().meanDb));
}

}  // namespace
