#include "host/lift_meter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/signal_stats.h"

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

// zvk-process takes the lift in the statistics' pass (StreamStats::AddBoth):
// the figures and the statistics must be bit for bit those of the two
// passes apart, in every layout it measures, fed in pieces that end inside
// and on the 100 ms windows, with a tail of an odd frame.
TEST(LiftMeter, TheStatisticsPassGivesTheSameFiguresAndStatistics) {
  struct Layout {
    int inputChannels, programmeFirst, programmeCount, reference, outputChannels, referenceCount;
  };
  // Linked pairs and files, independent channels, mono, a two-channel
  // reference with a stereo programme and with a mono one.
  const Layout layouts[] = {{2, 1, 1, 0, 1, 1},  {2, 1, 1, 0, 2, 1}, {2, 0, 2, -1, 2, 1},
                            {1, 0, 1, -1, 1, 1}, {4, 2, 2, 0, 2, 2}, {3, 2, 1, 0, 1, 2}};
  const std::size_t pieces[] = {1, 4799, 4800, 333, 9601, 2, 7};
  std::uint32_t state = 5;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
  };
  for (const Layout& l : layouts) {
    std::size_t frames = 0;
    for (std::size_t n : pieces) frames += n;
    std::vector<float> input(frames * l.inputChannels), output(frames * l.outputChannels);
    for (std::size_t k = 0; k < frames; ++k) {
      // Loud and quiet stretches, so that windows fall on both sides of the gate.
      const float level = (k / 6000) % 2 == 0 ? 0.3f : 0.003f;
      for (int c = 0; c < l.inputChannels; ++c) input[k * l.inputChannels + c] = level * next();
      for (int c = 0; c < l.outputChannels; ++c)
        output[k * l.outputChannels + c] = 2 * level * next();
    }
    LiftMeter apart(kRate), together(kRate);
    zvk_host::StreamStats inApart(l.inputChannels), outApart(l.outputChannels);
    zvk_host::StreamStats inTogether(l.inputChannels), outTogether(l.outputChannels);
    std::size_t at = 0;
    for (std::size_t n : pieces) {
      const float* in = input.data() + at * l.inputChannels;
      const float* out = output.data() + at * l.outputChannels;
      apart.Add(in, l.inputChannels, l.programmeFirst, l.programmeCount, l.reference, out,
                l.outputChannels, n, l.referenceCount);
      zvk_host::StreamStats::AddBoth(inApart, in, outApart, out, static_cast<std::int64_t>(n));
      together.Add(in, l.inputChannels, l.programmeFirst, l.programmeCount, l.reference, out,
                   l.outputChannels, n, l.referenceCount, &inTogether, &outTogether);
      at += n;
    }
    const LiftFigures a = apart.Figures(), t = together.Figures();
    ASSERT_GT(a.audibleSeconds, 0.0);
    for (auto [x, y] : {std::pair{a.audibleSeconds, t.audibleSeconds},
                        {a.meanDb, t.meanDb},
                        {a.maxDb, t.maxDb},
                        {a.sustainedDb, t.sustainedDb},
                        {a.secondsAboveShown, t.secondsAboveShown},
                        {a.referenceLoudestDbfs, t.referenceLoudestDbfs}}) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(y))
          << l.inputChannels << " in, " << l.outputChannels << " out: " << x << " " << y;
    }
    for (auto [s, u] : {std::pair{&inApart, &inTogether}, {&outApart, &outTogether}}) {
      for (std::size_t c = 0; c < s->channels().size(); ++c) {
        const zvk_host::ChannelStats &p = s->channels()[c], &q = u->channels()[c];
        EXPECT_EQ(std::bit_cast<std::uint64_t>(p.sumOfSquares),
                  std::bit_cast<std::uint64_t>(q.sumOfSquares));
        EXPECT_EQ(p.peak, q.peak);
        EXPECT_EQ(p.count, q.count);
        EXPECT_EQ(p.fullScale, q.fullScale);
      }
    }
  }
}
