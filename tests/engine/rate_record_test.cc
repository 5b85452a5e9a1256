// Rate setup: what each of the eight setups installs, the state it leaves,
// the flush lists it builds, the clamping of the gains, and that running a
// setup again (at the same or another rate) gives the same record as once.
#include "engine/rate_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/engine_state.h"
#include "engine/tables/rate_tables.h"

namespace zvk {
namespace {

// Most tests walk one table of rates, run a row's setup on freshly reset records and compare the
// core and the rate record with the tables that row names. A setup links the two objects: the core
// points at the record, and its detector points at a block inside that record, so the record has
// to live as long as the core is used. Each Records is built anew, so state carries from one setup
// to the next only where a test dirties the record or chains setups on purpose.
struct RateCase {
  int rate;
  SetupRateRoutine setup;
  SetupRateRoutine assignBandTables;
  const RateTables* tables;
};

// Position matters as well as content: SetupAgainGivesTheSameRecordAsOnce takes kRates[0] as 8000
// and kRates[7] as its partner. If another rate came first, that rate would be paired with itself
// and its change of rate would go untested.
constexpr RateCase kRates[] = {
    {8000, SetupRate8000, AssignBandTables8000, &kRateTables8000},
    {11025, SetupRate11025, AssignBandTables11025, &kRateTables11025},
    {16000, SetupRate16000, AssignBandTables16000, &kRateTables16000},
    {22050, SetupRate22050, AssignBandTables22050, &kRateTables22050},
    {24000, SetupRate24000, AssignBandTables24000, &kRateTables24000},
    {32000, SetupRate32000, AssignBandTables32000, &kRateTables32000},
    {44100, SetupRate44100, AssignBandTables44100, &kRateTables44100},
    {48000, SetupRate48000, AssignBandTables48000, &kRateTables48000},
};

// Zero-filled records as an instance allocates them, after the engine reset.
struct Records {
  std::unique_ptr<EngineCore> core = std::make_unique<EngineCore>();
  std::unique_ptr<RateRecord> config = std::make_unique<RateRecord>();
  // Only the core is reset here. The record stays zero-filled until a setup routine or a test
  // writes to it.
  Records() { ResetEngine(*core); }
};

// Reads the section states as one run of floats, s1 before s2, so float i belongs to state i / 2:
// float 5 is sectionState[2].s2. This holds only while BiquadState is exactly two floats with no
// padding.
const float* SectionStateFloats(const RateRecord& config) {
  return &config.multiband.sectionState[0].s1;
}

// Leaves the record as a stretch of processing would: moved gains,
// envelopes and states, advanced flush cursors.
void DirtyRunningState(RateRecord& config) {
  config.multiband.sumEnvelope = 0.7f;
  for (int j = 0; j < kAdaptiveBands; ++j) {
    // Runs 3.5, 3.25, 3.0 and so on down to 2.25 for the sixth band. No value equals the 1.0 a
    // setup must restore, so a band left out of the reset shows up.
    config.multiband.bandGain[j] = 3.5f - 0.25f * j;
    config.multiband.bandEnvelope[j] = 0.125f * (j + 1);
  }
  for (BiquadState& state : config.multiband.sectionState) state = {0.3f, -0.2f};
  config.multiband.flushCursor = 17;
  config.detectorBlock.state.referenceEnvelope = 0.4f;
  config.detectorBlock.state.primaryEnvelope = 0.5f;
  config.detectorBlock.state.gain = 2.5f;
  config.detectorBlock.state.flushCursor = 2;
}

TEST(RateRecord, EachSetupInstallsItsRateTables) {
  for (const RateCase& c : kRates) {
    SCOPED_TRACE(c.rate);
    Records r;
    c.setup(*r.core, *r.config);
    const RateTables& t = *c.tables;
    const RateRecord& config = *r.config;

    EXPECT_EQ(r.core->rateRecord, r.config.get());
    for (int j = 0; j < kBandCount; ++j) {
      const BandFilter& band = config.bands[j];
      // Compares addresses, not coefficients: the band has to point at the rate's own table, and
      // an equal copy would fail.
      EXPECT_EQ(band.coefficients, BandSectionsOf(t, j)) << "band " << j;
      EXPECT_EQ(band.sectionCount, BandSectionCount(t, j)) << "band " << j;
    }
    EXPECT_EQ(config.sumEnvRelease, t.sumEnvRelease);
    EXPECT_EQ(config.bandEnvRelease, t.bandEnvRelease);
    EXPECT_EQ(config.gainAdaptStep, t.gainAdaptStep);

    EXPECT_EQ(r.core->detector.block, &config.detectorBlock);
    EXPECT_EQ(config.detectorBlock.slowPole, t.slowPole);
    EXPECT_EQ(config.detectorBlock.fastPole, t.fastPole);
    EXPECT_EQ(r.core->lagCount, t.lagCount);
    EXPECT_EQ(r.core->analysisFilter, t.analysisFilter);
    EXPECT_EQ(r.core->referenceFilter, t.referenceFilter);
  }
}

TEST(RateRecord, BandTablesAloneLeaveTheDetectorDetached) {
  Records r;
  // A marker: the check below expects 5 again, which shows that assigning the band tables leaves
  // the lag count alone.
  r.core->lagCount = 5;
  AssignBandTables48000(*r.core, *r.config);
  EXPECT_EQ(r.core->rateRecord, r.config.get());
  EXPECT_EQ(r.config->bands[6].sectionCount, 1);
  EXPECT_EQ(r.core->detector.block, nullptr);
  EXPECT_EQ(r.core->lagCount, 5);
  EXPECT_EQ(r.core->analysisFilter, nullptr);
}

TEST(RateRecord, SetupLeavesResetStateAndBothFlushCursorsAtTheStart) {
  for (const RateCase& c : kRates) {
    SCOPED_TRACE(c.rate);
    Records r;
    // Dirtied before the setup, because a fresh record is already zero and would hide a field the
    // setup forgets to clear.
    DirtyRunningState(*r.config);
    c.setup(*r.core, *r.config);
    RateRecord& config = *r.config;

    EXPECT_EQ(config.multiband.sumEnvelope, 0.0f);
    for (int j = 0; j < kAdaptiveBands; ++j) {
      EXPECT_EQ(config.multiband.bandGain[j], 1.0f) << j;
      EXPECT_EQ(config.multiband.bandEnvelope[j], 0.0f) << j;
    }
    // 13 section states of two floats each make the 26.
    for (int i = 0; i < 26; ++i) EXPECT_EQ(SectionStateFloats(config)[i], 0.0f) << i;
    EXPECT_EQ(config.multiband.flushCursor, 0);

    const DetectorBlock& block = config.detectorBlock;
    EXPECT_EQ(block.state.referenceEnvelope, 0.0f);
    EXPECT_EQ(block.state.primaryEnvelope, 0.0f);
    // The gain smoother does not start from zero. With its state at fastPole[1], an input of 1.0
    // gives a first output of fastPole[0] + fastPole[1], about 0.99987 at 48000, so the gain
    // begins near unity instead of fading in.
    EXPECT_EQ(block.state.gain, c.tables->fastPole[1]);
    EXPECT_EQ(block.state.flushCursor, 0);
  }
  Records r;
  SetupRate48000(*r.core, *r.config);
  // A literal, since the loop above compares with the table itself and would follow a changed
  // table entry without failing.
  EXPECT_EQ(r.config->detectorBlock.state.gain, 0.9997317f);
}

TEST(RateRecord, SetupDerivesTheDetectorBlockFromTheEngineSettings) {
  Records r;
  ASSERT_EQ(r.core->detector.block, nullptr);  // the reset only stored the settings
  SetupRate44100(*r.core, *r.config);
  const DetectorBlock& block = r.config->detectorBlock;
  // The reciprocal of four times the level, so 0.25 belongs to a level of 1.
  EXPECT_EQ(block.thresholdScale, 0.25f);
  EXPECT_EQ(block.mixThreshold, 0.099850014f);
  EXPECT_EQ(block.mixThresholdInverse, 10.014893f);
  EXPECT_EQ(block.gainThreshold, 0.061093763f);
  EXPECT_EQ(block.gainThresholdInverse, 16.368164f);
  EXPECT_EQ(block.primaryCeiling, 0.36153847f);
}

TEST(RateRecord, SetupAgainGivesTheSameRecordAsOnce) {
  for (const RateCase& c : kRates) {
    SCOPED_TRACE(c.rate);
    Records r;
    c.setup(*r.core, *r.config);
    std::vector<unsigned char> once(sizeof(RateRecord));
    // A byte copy takes in the pointers too, so the later runs must reuse these same two objects;
    // a second pair would differ in its addresses alone.
    std::memcpy(once.data(), r.config.get(), sizeof(RateRecord));
    std::vector<unsigned char> coreOnce(sizeof(EngineCore));
    std::memcpy(coreOnce.data(), r.core.get(), sizeof(EngineCore));

    c.setup(*r.core, *r.config);  // directly again
    EXPECT_EQ(std::memcmp(once.data(), r.config.get(), sizeof(RateRecord)), 0) << "twice";

    DirtyRunningState(*r.config);  // after processing
    c.setup(*r.core, *r.config);
    EXPECT_EQ(std::memcmp(once.data(), r.config.get(), sizeof(RateRecord)), 0) << "after running";

    // 8000 goes by way of 48000 and the other rates by way of 8000. Band 6 is empty at 8000 and
    // has one section at 48000, so the detour checks that a setup both empties and refills it.
    const RateCase& other = c.rate == 8000 ? kRates[7] : kRates[0];
    other.setup(*r.core, *r.config);  // from another rate
    c.setup(*r.core, *r.config);
    EXPECT_EQ(std::memcmp(once.data(), r.config.get(), sizeof(RateRecord)), 0)
        << "after " << other.rate;
    // Compared once, after all the repeats, so it covers the core's pointers, lag count and gains
    // together.
    EXPECT_EQ(std::memcmp(coreOnce.data(), r.core.get(), sizeof(EngineCore)), 0);
  }
}

struct GainCase {
  float in;
  float out;
};

TEST(RateRecord, SetupClampsTheThreeGainsToUnitRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN has to come out as 0, which also keeps the equality checks below usable, as NaN never
  // equals itself.
  const GainCase cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {nan, 0.0f},    {inf, 1.0f},
                            {-inf, 0.0f}, {1.0f, 1.0f},  {0.25f, 0.25f}, {0.0f, 0.0f}};
  for (const GainCase& g : cases) {
    SCOPED_TRACE(g.in);
    Records r;
    r.core->inputGain = g.in;
    r.core->postGain = g.in;
    r.core->bypassGain = g.in;
    SetupRate16000(*r.core, *r.config);
    EXPECT_EQ(r.core->inputGain, g.out);
    EXPECT_EQ(r.core->postGain, g.out);
    EXPECT_EQ(r.core->bypassGain, g.out);
  }
  // Each gain is clamped on its own.
  Records r;
  // One value above the range, one below and one inside, so a clamp that mixed up the gains would
  // give a wrong result in at least one of them.
  r.core->inputGain = 1.5f;
  r.core->postGain = -0.2f;
  r.core->bypassGain = 0.5f;
  SetupRate8000(*r.core, *r.config);
  EXPECT_EQ(r.core->inputGain, 1.0f);
  EXPECT_EQ(r.core->postGain, 0.0f);
  EXPECT_EQ(r.core->bypassGain, 0.5f);
}

// Running each band on an impulse: a band with sections answers, and the
// empty band 6 of the two lowest rates is silent and advances no state.
TEST(RateRecord, EveryBandButTheEmptyOneAnswersAnImpulse) {
  for (const RateCase& c : kRates) {
    SCOPED_TRACE(c.rate);
    Records r;
    c.setup(*r.core, *r.config);
    RateRecord& config = *r.config;
    const float impulse[16] = {1.0f};
    for (int j = 0; j < kBandCount; ++j) {
      // Fresh states for each band, separate from the record's own, so no band hears the tail of
      // the one before.
      BiquadState states[2] = {};
      float out[16];
      RunBandFilter(config.bands[j], states, impulse, out, 16);
      // Starts at the first section the band does not have: both states are checked for an empty
      // band, only states[1] for one section, and none for two.
      for (int s = config.bands[j].sectionCount; s < 2; ++s) {
        EXPECT_EQ(states[s].s1, 0.0f) << "band " << j << " section " << s;
        EXPECT_EQ(states[s].s2, 0.0f) << "band " << j << " section " << s;
      }
      bool silent = true;
      // Reads all 16 outputs of an array that starts uninitialized, so an empty band has to write
      // zeros and not merely return.
      for (float v : out) silent = silent && v == 0.0f;
      EXPECT_EQ(silent, config.bands[j].sectionCount == 0) << "band " << j;
      // Holds in both directions: band 6 must be empty at 8000 and 11025, and no other band or
      // rate may have an empty one.
      EXPECT_EQ(config.bands[j].sectionCount == 0, c.rate <= 11025 && j == 6) << "band " << j;
    }
  }
}

}  // namespace
}  // namespace zvk
