// How far beyond full scale the output goes: the limiter holds it near 1
// only while the band sum stays below 4 and is linear beyond, so a primary
// at full scale that the reference lifts comes out above 1, and the post
// gain keeps it in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "adapter/supported_rates.h"
#include "engine/filters.h"
#include "engine/rate_record.h"
#include "interface/parameter_table.h"
#include "tests/adapter/adapter_test_support.h"
#include "tests/fuzz/output_reach.h"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kHostFrames = 480;
constexpr std::uint32_t kFrames = 4 * kRate;
// The limiter's largest output below a band sum of 4, and its slope beyond.
constexpr double kLimiterHead = 1.00004;
constexpr double kLimiterSlope = 0.2487619;

// Linked stream: a loud 70 Hz reference and a full-scale square wave of
// 1.66 kHz (29-frame period) as the primary, the loudest case measured.
std::vector<float> FullScaleStream() {
  std::vector<float> stream(2 * kFrames);
  for (std::uint32_t k = 0; k < kFrames; ++k) {
    stream[2 * k] = static_cast<float>(0.9 * std::sin(2.0 * adapter_test::kPi * 70.0 * k / kRate));
    stream[2 * k + 1] = (k / 14) % 2 != 0 ? 1.0f : -1.0f;
  }
  return stream;
}

// The output's peak with every control that lifts at its maximum.
double PeakAtTheLargestLift(std::int32_t postGainDb, bool limiter) {
  auto instance = adapter_test::Configured(adapter_test::kLinkedLayout, kRate, 48);
  struct Setting {
    std::uint32_t id;
    std::int32_t value;
  };
  const Setting settings[] = {
      {ParamSensitivityPercent, 100}, {ParamCeilingPercent, 100},
      {ParamMixOffsetPercent, 100},   {ParamExtraBandEnable, 1},
      {ParamPostGainDb, postGainDb},  {ParamLimiterEnable, limiter ? 1 : 0}};
  for (const Setting& s : settings) EXPECT_TRUE(instance->SetParameter(s.id, s.value)) << s.id;
  std::vector<float> stream = FullScaleStream();
  std::vector<float> output(stream.size());
  for (std::uint32_t first = 0; first < kFrames; first += kHostFrames) {
    EXPECT_TRUE(
        instance->Process(stream.data() + 2 * first, kHostFrames, output.data() + 2 * first));
  }
  double peak = 0.0;
  for (const float v : output) peak = std::max(peak, static_cast<double>(std::fabs(v)));
  return peak;
}

TEST(OutputBoundTest, ALiftedFullScalePrimaryPassesFullScaleUntilThePostGainKeepsItIn) {
  const double limited = PeakAtTheLargestLift(0, true);
  const double unlimited = PeakAtTheLargestLift(0, false);
  EXPECT_GT(limited, 2.5);
  // Nothing after the limiter feeds back, so its loudest input is the
  // unlimited stream's peak, scaled by the slope.
  EXPECT_NEAR(limited, kLimiterSlope * unlimited, 1e-5 * limited);
  EXPECT_GT(PeakAtTheLargestLift(-6, true), kLimiterHead);
  EXPECT_LE(PeakAtTheLargestLift(-9, true), kLimiterHead);
}

// The fuzzer's bound on the output assumes that no band's impulse response
// sums beyond kBandImpulseSum in magnitude: each band of every rate, run by
// the engine's own filter on an impulse until it has died away.
TEST(OutputBoundTest, NoBandsImpulseResponseSumsBeyondTheFuzzersBound) {
  constexpr int kBlocks = 1024;  // 65536 frames; beyond them every sum grows by < 1e-50
  for (const SupportedRate& rate : SupportedRates) {
    auto instance = adapter_test::MakeInstance();
    ASSERT_TRUE(instance->Initialize(rate.rate, 1, 1, true));
    const zvk::RateRecord& config = *instance->InspectWorkspace()->core->rateRecord;
    for (int b = 0; b < zvk::kBandCount; ++b) {
      const zvk::BandFilter& band = config.bands[b];
      zvk::BiquadState states[2] = {};
      float block[64] = {1.0f};
      float out[64];
      double sum = 0.0;
      for (int i = 0; i < kBlocks; ++i) {
        zvk::RunBandFilter(band, states, block, out, 64);
        for (const float v : out) sum += std::fabs(v);
        block[0] = 0.0f;
      }
      EXPECT_LE(sum, zvk_test::kBandImpulseSum) << rate.rate << " Hz, band " << b;
      // A band that runs passes most of its impulse: the probe ran the filter.
      if (band.sectionCount > 0) {
        EXPECT_GT(sum, 1.0) << rate.rate << " Hz, band " << b;
      }
    }
  }
}

}  // namespace
