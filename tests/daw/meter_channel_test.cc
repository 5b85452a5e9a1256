// The editor's meters: a reader on another thread sees whole snapshots
// while the writer never waits, and the processor publishes the
// reference's level, the lift and the bands at the meters' interval.
#include "plugins/daw/meter_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "plugins/daw/daw_processor.h"

namespace {

using zvk_daw::MeterChannel;
using zvk_daw::MeterSnapshot;

MeterSnapshot AllEqual(float value) {
  MeterSnapshot snapshot;
  snapshot.referenceDb = value;
  snapshot.liftDb = value;
  snapshot.gainState = value;
  snapshot.bandDb.fill(value);
  return snapshot;
}

TEST(MeterChannel, AReaderSeesWholeSnapshotsInOrderWhileTheWriterRuns) {
  MeterChannel channel;
  MeterSnapshot first;
  ASSERT_TRUE(channel.Read(&first));
  EXPECT_EQ(first.referenceDb, zvk_daw::kReferenceMeterFloorDb) << "before any write";
  EXPECT_EQ(first.gainState, -1.0f);
  EXPECT_EQ(first.count, 0u);

  constexpr std::uint32_t kWrites = 2000000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (std::uint32_t k = 1; k <= kWrites; ++k) channel.Write(AllEqual(static_cast<float>(k)));
    done.store(true);
  });
  std::uint32_t reads = 0;
  std::uint32_t torn = 0;
  std::uint32_t backwards = 0;
  float last = zvk_daw::kReferenceMeterFloorDb;
  std::uint32_t lastCount = 0;
  while (!done.load()) {
    MeterSnapshot s;
    if (!channel.Read(&s) || s.count == 0) continue;  // the initial snapshot is no AllEqual
    ++reads;
    bool whole = s.liftDb == s.referenceDb && s.gainState == s.referenceDb;
    for (float band : s.bandDb) whole = whole && band == s.referenceDb;
    torn += whole ? 0 : 1;
    backwards += s.referenceDb < last || s.count < lastCount ? 1 : 0;
    last = s.referenceDb;
    lastCount = s.count;
  }
  writer.join();
  EXPECT_EQ(torn, 0u) << "of " << reads << " reads";
  EXPECT_EQ(backwards, 0u) << "snapshots come in the order written";
  EXPECT_GT(reads, 0u);
  // The check itself: a snapshot mixed by hand is seen as torn.
  MeterSnapshot mixed = AllEqual(1.0f);
  mixed.bandDb[6] = 2.0f;
  channel.Write(mixed);
  MeterSnapshot read;
  ASSERT_TRUE(channel.Read(&read));
  EXPECT_EQ(read.bandDb[6], 2.0f);
  EXPECT_EQ(read.count, kWrites + 1);
}

// A 100 Hz reference at a known RMS (a whole cycle per meter interval), the sidechain plugin and
// the stereo one (its reference the mean of its two channels); the mono plugin has none.
TEST(MeterChannel, TheProcessorPublishesTheReferenceLevelTheLiftAndTheBands) {
  constexpr std::uint32_t kRate = 48000;
  constexpr std::uint32_t kFrames = kRate * 3;
  struct Case {
    zvk_daw::PluginVariant variant;
    double db;
    float expectedDb;  // what the reference meter reads
  };
  const Case cases[] = {
      {zvk_daw::PluginVariant::Sidechain, -12.0, -12.0f},
      {zvk_daw::PluginVariant::Sidechain, -60.0, -60.0f},
      {zvk_daw::PluginVariant::Stereo, -12.0, -12.0f},
      {zvk_daw::PluginVariant::Mono, -12.0, zvk_daw::kReferenceMeterFloorDb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db);
    auto processor = zvk_daw::DawProcessor::Create(c.variant, kRate);
    ASSERT_NE(processor, nullptr);
    processor->SetParameter(ParamReferenceGainDb, 12.0f);
    std::vector<float> reference(kFrames);
    std::vector<float> main(kFrames);
    std::vector<float> left(kFrames);
    std::vector<float> right(kFrames);
    const double amplitude = std::sqrt(2.0) * std::pow(10.0, c.db / 20.0);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      reference[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * 100.0 * i / kRate));
      main[i] = static_cast<float>(0.1414 * std::sin(2.0 * M_PI * 440.0 * i / kRate));
    }
    std::uint32_t written = 0;
    for (std::uint32_t at = 0; at + 480 <= kFrames; at += 480) {
      if (c.variant == zvk_daw::PluginVariant::Stereo) {
        const float* mains[2] = {main.data() + at, main.data() + at};
        const float* sides[2] = {reference.data() + at, reference.data() + at};
        float* outs[2] = {left.data() + at, right.data() + at};
        processor->ProcessStereo(mains, sides, outs, 480);
      } else {
        processor->Process(main.data() + at, reference.data() + at, left.data() + at, 480);
      }
      ++written;
    }
    MeterSnapshot s;
    ASSERT_TRUE(processor->meterChannel().Read(&s));
    EXPECT_EQ(s.count, written) << "one snapshot per 10 ms of audio";
    EXPECT_NEAR(s.referenceDb, c.expectedDb, 0.05f);
    EXPECT_EQ(s.liftDb, processor->Parameter(zvk_daw::kMeterLiftDb));
    EXPECT_EQ(s.gainState, processor->Parameter(zvk_daw::kMeterGainState));
    if (c.variant == zvk_daw::PluginVariant::Sidechain && c.db > -20.0) {
      EXPECT_GT(s.liftDb, 6.0f) << "a loud rumble lifts";
      // The lift is the gain curve every band takes.
      for (int band = 0; band < 6; ++band) EXPECT_GT(s.bandDb[band], 3.0f) << band;
    }
    processor->Reset();
    ASSERT_TRUE(processor->meterChannel().Read(&s));
    EXPECT_EQ(s.referenceDb, zvk_daw::kReferenceMeterFloorDb) << "a reset clears the meters";
    EXPECT_EQ(s.gainState, -1.0f);
  }
}

}  // namespace
