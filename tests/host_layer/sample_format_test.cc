// The engine-rate map and PCM quantisation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "host/audio_file.h"
#include "host/engine_rate.h"

namespace zvk_host {
namespace {

// Checks two conversions against tables of boundary values. EngineRateFor splits neighbouring
// rates at their midpoint rounded down, and that integer already belongs to the higher rate: 8000
// and 11025 meet at 9512.5, so 9511 gives 8000 and 9512 gives 11025. QuantizeSample returns its
// code in the top bits of a 32-bit word, so the second test shifts it down before comparing.
TEST(EngineRate, NearestRateWithMidpointsRoundedDown) {
  const std::uint32_t cases[][2] = {
      {0, 8000},      {7999, 8000},   {8000, 8000},   {9511, 8000},        {9512, 11025},
      {13511, 11025}, {13512, 16000}, {19024, 16000}, {19025, 22050},      {23024, 22050},
      {23025, 24000}, {27999, 24000}, {28000, 32000}, {38049, 32000},      {38050, 44100},
      {46049, 44100}, {46050, 48000}, {96000, 48000}, {4294967295u, 48000}};
  for (const auto& c : cases) EXPECT_EQ(EngineRateFor(c[0]), c[1]) << c[0];
  for (std::uint32_t rate : {8000u, 11025u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u}) {
    EXPECT_EQ(EngineRateFor(rate), rate);
    EXPECT_TRUE(IsEngineRate(rate));
  }
  // Only exact matches count, although both rates map to an engine rate.
  EXPECT_FALSE(IsEngineRate(96000));
  EXPECT_FALSE(IsEngineRate(44099));
}

TEST(QuantizeSample, NearestCodeTiesToEvenClampedAndLeftJustified) {
  struct Case {
    float sample;
    int bits;
    std::int32_t code;  // right-justified
  };
  // Division by a power of two is exact here, so 1.5f / 32768 lies precisely halfway between codes
  // 1 and 2.
  const Case cases[] = {
      {0.0f, 16, 0},
      {0.5f, 16, 16384},
      {-1.0f, 16, -32768},
      {1.0f, 16, 32767},  // full scale clips to the top code
      {-2.0f, 16, -32768},
      {32767.5f / 32768, 16, 32767},  // tie between 32767 and 32768: clamped
      {0.5f / 32768, 16, 0},          // tie: to even
      {1.5f / 32768, 16, 2},
      {-1.5f / 32768, 16, -2},
      {0.4999f / 32768, 16, 0},
      {std::nanf(""), 16, 0},
      {0.25f, 24, 2097152},
      {1.0f, 24, 8388607},
      {-1.0f, 24, -8388608},
      {0.5f, 8, 64},
      {1.0f, 32, 2147483647},
      {-1.0f, 32, std::numeric_limits<std::int32_t>::min()},
  };
  for (const Case& c : cases) {
    std::int32_t justified = QuantizeSample(c.sample, c.bits);
    EXPECT_EQ(justified >> (32 - c.bits), c.code) << c.sample << " at " << c.bits << " bits";
    // At 32 bits the code fills the word; at 24 the mask is 0xFF.
    if (c.bits < 32) {
      EXPECT_EQ(justified & ((1 << (32 - c.bits)) - 1), 0) << "low bits must be clear";
    }
  }
}

}  // namespace
}  // namespace zvk_host
