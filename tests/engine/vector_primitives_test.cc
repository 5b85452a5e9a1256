// Each lane primitive of the vector kernel against its scalar definition,
// bit for bit, at lengths that are not multiples of eight and on values that
// reach every branch (subnormals, -0, the curve's last entry, infinities,
// not-a-number), with the state of the stateful ones compared after every
// call, so that a fault shows in the primitive that has it.
#include "engine/vector_primitives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/band_gain.h"
#include "engine/multiband.h"
#include "engine/soft_limiter.h"
#include "engine/tables/multiband_tables.h"
#include "engine/tiny_flush.h"
#include "engine/vector_kernel.h"
#include "tests/support/engine_fixture.h"

namespace zvk {
namespace {

#if ZVK_FAST_PATH

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// The lengths stand on both sides of whole groups of eight, with a few exact groups among them.
// The last, 64, is also the row count of the frame arrays in the tests below, so a longer entry
// would run past them.
constexpr std::int32_t kAwkwardLengths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64};

// GTEST_SKIP returns from the function it stands in, so this belongs in the body of a TEST; inside
// a helper it would leave only the helper and the test would go on.
#define SKIP_WITHOUT_VECTOR_KERNEL() \
  if (!VectorKernelAvailable()) GTEST_SKIP() << "no vector kernel in this build or processor"

// Same bits, or both not a number (which NaN operand an operation passes on
// may differ between the two forms).
::testing::AssertionResult SameBits(float expected, float actual) {
  // The bits are compared because == holds 0.0f and -0.0f equal, and a lost sign of zero has to
  // show.
  if (std::bit_cast<std::uint32_t>(expected) == std::bit_cast<std::uint32_t>(actual) ||
      (std::isnan(expected) && std::isnan(actual))) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << expected << " (0x" << std::hex << std::bit_cast<std::uint32_t>(expected) << ") vs "
         << actual << " (0x" << std::bit_cast<std::uint32_t>(actual) << ")";
}

// Values spread over many octaves with both signs, and every special one.
std::vector<float> Mixed(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  // Powers of two from 2^-40 up to 2^3 = 8, so the random magnitudes also pass 4, where the
  // limiter's curve ends.
  std::uniform_real_distribution<float> exponent(-40.0f, 3.0f);
  std::vector<float> out(count);
  for (float& v : out) v = ((random() & 1) != 0 ? -1.0f : 1.0f) * std::exp2(exponent(random));
  const float special[] = {0.0f,
                           -0.0f,
                           1e-40f,
                           -1e-40f,
                           0.03125f,
                           1.95f,
                           2.0f,
                           2.7f,
                           3.99f,
                           4.0f,
                           4.0001f,
                           1e30f,
                           kInf,
                           -kInf,
                           kNaN,
                           -5.0f,
                           1.0f / 32.0f - 1e-9f};
  for (std::size_t i = 0; i < count && i < sizeof special / sizeof special[0]; ++i) {
    // Since 7i mod 8 steps through all eight residues, successive specials fall in different
    // lanes: 0, 7, 6, 5 and so on. The places differ unless count is a multiple of 7 or too small;
    // with 49, only seven places exist and later specials overwrite earlier ones.
    out[(i * 7) % count] = special[i];
  }
  return out;
}

TEST(VectorPrimitivesTest, SoftLimitInLanesGivesTheScalarLimitersBits) {
  SKIP_WITHOUT_VECTOR_KERNEL();
  for (std::int32_t n : kAwkwardLengths) {
    // The curve's steps and their neighbours, then mixed values.
    std::vector<float> values;
    // In steps of 1/32, step 128 is 4.0 and step 130 is 4.0625, so the sweep crosses the end of
    // the curve.
    for (int step = 0; step <= 130; ++step) {
      const float at = static_cast<float>(step) / 32.0f;
      // At step 0 the first entry is 0 itself and the last is -0.0f.
      values.insert(values.end(), {std::nextafter(at, 0.0f), at, std::nextafter(at, 8.0f), -at});
    }
    const std::vector<float> mixed = Mixed(512, static_cast<std::uint32_t>(n));
    values.insert(values.end(), mixed.begin(), mixed.end());
    // A tail shorter than n is left out. The 131 * 4 = 524 curve values come first, so they are
    // covered at every length; at n = 64 only the last 12 of the 1036 values go unread.
    for (std::size_t first = 0; first + n <= values.size(); first += n) {
      std::vector<float> scalar(values.begin() + first, values.begin() + first + n);
      // SoftLimit works in place, so each form needs its own copy of the input.
      std::vector<float> lanes = scalar;
      SoftLimit(scalar.data(), n);
      SoftLimitInLanes(lanes.data(), n);
      for (std::int32_t i = 0; i < n; ++i) {
        ASSERT_TRUE(SameBits(scalar[i], lanes[i])) << "n " << n << " value " << values[first + i];
      }
    }
  }
}

TEST(VectorPrimitivesTest, DetectionSumAddsLanesZeroToFiveInOrder) {
  SKIP_WITHOUT_VECTOR_KERNEL();
  const std::vector<float> values = Mixed(8 * 400, 3);
  for (std::size_t first = 0; first + 8 <= values.size(); first += 8) {
    float products[8];
    for (int l = 0; l < 8; ++l) products[l] = values[first + l];
    float expected = 0.0f;
    // Float addition is not associative, so the order is part of the result. The start at 0.0f
    // counts too: 0.0f + -0.0f is 0.0f, where a sum begun at the first product could stay -0.0f.
    for (int j = 0; j < kAdaptiveBands; ++j) expected = expected + products[j];
    ASSERT_TRUE(SameBits(expected, DetectionSumInLanes(products))) << "frame " << first / 8;
    // Either value would turn a finite sum into infinity or not a number, so the same expected
    // value must come out again.
    products[6] = kNaN;  // lanes 6 and 7 take no part
    products[7] = kInf;
    ASSERT_TRUE(SameBits(expected, DetectionSumInLanes(products))) << "frame " << first / 8;
  }
}

TEST(VectorPrimitivesTest, TransposeMovesEveryFrameAndPadsToTheGroup) {
  SKIP_WITHOUT_VECTOR_KERNEL();
  // Wider than the 64 frames, so that even the longest length leaves 16 columns in which a write
  // past the padding shows.
  constexpr int kStride = 80;
  const std::vector<float> values = Mixed(64 * kLanes, 5);
  for (std::int32_t n : kAwkwardLengths) {
    alignas(32) float frames[64][kLanes];
    for (int i = 0; i < 64; ++i) {
      // Rows from n on hold 99 rather than 0, so a primitive that copies them instead of padding
      // with zeros is caught.
      for (int l = 0; l < kLanes; ++l) frames[i][l] = i < n ? values[i * kLanes + l] : 99.0f;
    }
    alignas(32) float bands[kLanes * kStride];
    for (float& v : bands) v = -7.0f;
    TransposeInLanes(frames, bands, kStride, n);
    const std::int32_t padded = (n + 7) / 8 * 8;
    for (int l = 0; l < kLanes; ++l) {
      for (int i = 0; i < kStride; ++i) {
        // Three zones for each lane. With n = 9, padded is 16: columns 0 to 8 hold the frames, 9
        // to 15 hold zeros, and 16 to 79 must still hold the -7 fill.
        const float expected = i < n ? frames[i][l] : i < padded ? 0.0f : -7.0f;
        ASSERT_TRUE(SameBits(expected, bands[l * kStride + i]))
            << "n " << n << " lane " << l << " frame " << i;
      }
    }
  }
}

TEST(VectorPrimitivesTest, LagSumsAreTheInOrderSumsOfEveryLag) {
  SKIP_WITHOUT_VECTOR_KERNEL();
  for (std::int32_t n : kAwkwardLengths) {
    std::vector<float> y = Mixed(n + 16, 10u + n);
    std::vector<float> z = Mixed(n + 16, 20u + n);
    for (std::vector<float>* v : {&y, &z}) {
      // Finite samples (the engine's inputs are), then the 16 zeros.
      for (float& s : *v) s = std::isfinite(s) && std::fabs(s) < 8.0f ? s : 0.5f;
      // Lags up to 15 reach past sample n - 1. A product with one of these zeros is 0 or -0 and
      // leaves the bits of a sum begun at 0.0f unchanged, but only while the samples are finite:
      // infinity times 0 is not a number.
      for (int i = n; i < n + 16; ++i) (*v)[i] = 0.0f;
    }
    float ySums[16];
    float zSums[16];
    LagSumsInLanes(y.data(), z.data(), n, ySums, zSums);
    for (int k = 0; k < 16; ++k) {
      float yExpected = 0.0f;
      float zExpected = 0.0f;
      // Only pairs inside the n samples count. With n = 3, lag 2 is y[0] * y[2] alone, and lags 3
      // to 15 run no pass and expect 0.0f.
      for (std::int32_t i = 0; i < n - k; ++i) {
        yExpected = yExpected + y[i] * y[i + k];
        zExpected = zExpected + z[i] * z[i + k];
      }
      EXPECT_TRUE(SameBits(yExpected, ySums[k])) << "n " << n << " lag " << k;
      EXPECT_TRUE(SameBits(zExpected, zSums[k])) << "n " << n << " lag " << k;
    }
  }
}

// The multi-band section's own definition of the detection sum and the band
// gains, frame by frame: sum of band j times sumWeight[j] in band order, its
// peak envelope, then AdaptBandGain of each band.
void BandGainsAsTheSectionFormsThem(RateRecord& rc, const float (*bands)[kLanes], std::int32_t n,
                                    float (*gains)[kLanes]) {
  MultibandState& state = rc.multiband;
  for (std::int32_t i = 0; i < n; ++i) {
    float sum = 0.0f;
    for (int j = 0; j < kAdaptiveBands; ++j) sum = sum + bands[i][j] * sumWeight[j];
    const float a = std::fabs(sum);
    // The comparison is with the envelope before its decay. With an envelope of 0.8, a release of
    // 0.5 and a = 0.6 the result is 0.4, not 0.6, so taking the larger of a and the decayed
    // envelope would be a different law. A sum that is not a number fails the comparison and lets
    // the envelope decay.
    state.sumEnvelope = a > state.sumEnvelope ? a : state.sumEnvelope * rc.sumEnvRelease;
    for (int k = 0; k < kAdaptiveBands; ++k) {
      // The call comes after the envelope has taken in frame i, so every band's gain for this
      // frame works from the updated sumEnvelope.
      AdaptBandGain(&bands[i][k], &gains[i][k], k, &state.sumEnvelope, state.bandGain[k],
                    state.bandEnvelope[k], rc.gainAdaptStep, rc.bandEnvRelease, 1);
    }
  }
}

TEST(VectorPrimitivesTest, BandGainsInLanesFollowTheSectionAndLeaveItsState) {
  SKIP_WITHOUT_VECTOR_KERNEL();
  // Two engines with the same setup, one for each form. Neither is reset between the 5 * 13 = 65
  // calls, so each call starts from the state the previous ones left.
  auto lanes = zvk_fixture::MakeEngine(SetupRate48000);
  auto scalar = zvk_fixture::MakeEngine(SetupRate48000);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> level(-1.5f, 1.5f);
  int call = 0;
  // Loud frames drive the gains to their ceiling and silence lets them
  // rise; tiny ones keep the envelopes near the subnormal range.
  for (const float scale : {1.0f, 0.0f, 3.0f, 1e-30f, 0.5f}) {
    for (std::int32_t n : kAwkwardLengths) {
      float bands[64][kLanes];
      for (int i = 0; i < n; ++i) {
        for (int l = 0; l < kLanes; ++l)
          bands[i][l] = l < kAdaptiveBands ? level(random) * scale : 0.0f;
      }
      alignas(32) float fromLanes[64][kLanes];
      // The scalar form writes only the adaptive bands, so this zero fill makes 0.0f the expected
      // value of the other lanes. The array fromLanes has no fill, so the primitive has to write
      // those zeros itself.
      float fromScalar[64][kLanes] = {};
      BandGainsInLanes(lanes->rateRecord, bands, n, fromLanes);
      BandGainsAsTheSectionFormsThem(scalar->rateRecord, bands, n, fromScalar);
      for (int i = 0; i < n; ++i) {
        for (int l = 0; l < kLanes; ++l) {
          ASSERT_TRUE(SameBits(fromScalar[i][l], fromLanes[i][l]))
              << "call " << call << " frame " << i << " lane " << l;
        }
      }
      const float* a = StateFloats(scalar->rateRecord.multiband);
      const float* b = StateFloats(lanes->rateRecord.multiband);
      // One sumEnvelope plus a bandGain and a bandEnvelope for each adaptive band; the check
      // counts on StateFloats giving these first.
      for (int f = 0; f < 1 + 2 * kAdaptiveBands; ++f) {
        ASSERT_TRUE(SameBits(a[f], b[f])) << "call " << call << " state float " << f;
      }
      ++call;
    }
  }
}

TEST(VectorPrimitivesTest, WholeBlockFlushInLanesIsFlushBandState) {
  SKIP_WITHOUT_VECTOR_KERNEL();
  const float values[] = {5e-16f, -5e-16f, 1e-15f, -1e-15f, 0.0f, -0.0f, 1e-40f,
                          2e-15f, kNaN,    kInf,   -kInf,   0.7f, -3.0f, 9.9e-16f};
  // Fourteen shifts bring each of the 14 values to each float, whichever lane handles it: float 3
  // gets values[3] at shift 0 and values[0] at shift 11.
  for (int shift = 0; shift < 14; ++shift) {
    MultibandState scalar{};
    float* floats = StateFloats(scalar);
    for (int f = 0; f < kMultibandFloats; ++f) floats[f] = values[(f + shift) % 14];
    // Starting away from 0 lets a form that wrongly resets the cursor show in the comparison at
    // the end.
    scalar.flushCursor = 5;
    // Copied after the floats and the cursor are set and before either flush, so both forms start
    // from the same state.
    MultibandState lanes = scalar;
    // The lane form takes no frame count, so the two are compared only for a block of
    // kMaxBlockFrames.
    FlushBandState(scalar, kMaxBlockFrames);
    FlushWholeBlockInLanes(lanes);
    for (int f = 0; f < kMultibandFloats; ++f) {
      ASSERT_TRUE(SameBits(StateFloats(scalar)[f], StateFloats(lanes)[f]))
          << "shift " << shift << " float " << f;
    }
    EXPECT_EQ(scalar.flushCursor, lanes.flushCursor);
  }
}

#else

// Keeps the suite visible as skipped in a build without the fast path, where the tests above are
// not compiled.
TEST(VectorPrimitivesTest, NotInThisBuild) {
  GTEST_SKIP() << "built without the vector kernel (ZVK_FAST_PATH=OFF)";
}

#endif

}  // namespace
}  // namespace zvk
