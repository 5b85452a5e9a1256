// The processor's block-at-a-time sample paths against their one-sample
// definitions: the level statistics, 16-bit quantisation, and 16-bit PCM
// read as codes and scaled, each bit for bit.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/audio_file.h"
#include "host/signal_stats.h"
#include "tests/tools/tool_runner.h"
#include "tools/process/host_layer.h"

namespace zvk_process {
namespace {

// Magnitudes over many binades, so that adding in another order rounds
// differently, with full-scale, subnormal and signed-zero samples among
// them, and with `nonFinite` infinities and NaNs too (which leave the sums
// no longer finite, so the finite fixture is the one that checks them).
std::vector<float> StatisticsFixture(std::size_t samples, bool nonFinite, unsigned seed = 7) {
  // A fixed seed repeats the same samples on each run with a given standard library. mt19937 is
  // specified exactly, but the distributions may differ between libraries, so no check can rest on
  // particular drawn values.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-40, 2);
  std::vector<float> x(samples);
  // Scaling by 2^-40 to 2^2 keeps magnitudes at or below 4 and spreads them over more binades than
  // a double's 53-bit sum can hold at once after squaring, which makes the order of adding show in
  // the last bits.
  for (float& v : x) v = std::ldexp(mantissa(random), exponent(random));
  std::vector<float> specials = {1.0f,  -1.0f,  std::nextafter(1.0f, 0.0f),
                                 -3.5f, 100.0f, std::numeric_limits<float>::denorm_min(),
                                 -0.0f};
  if (nonFinite) {
    specials.insert(specials.end(), {std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN()});
  }
  std::uniform_int_distribution<std::size_t> at(0, samples - 1);
  // Three rounds put the special values at random places. A later one may overwrite an earlier
  // one, so no special is sure to survive.
  for (int round = 0; round < 3; ++round) {
    for (float v : specials) x[at(random)] = v;
  }
  // Indices 10 and 14 are both even, so they fall in channel 0 for one channel and for two. The
  // final sample is in channel 0 of a mono stream and in channel 1 of a stereo one. These writes
  // come last so that the random placement can't undo them.
  if (nonFinite) {
    // The largest magnitude, then a NaN in its channel, and a NaN last.
    x[10] = -1000.0f;
    x[14] = std::numeric_limits<float>::quiet_NaN();
    x[samples - 1] = std::numeric_limits<float>::quiet_NaN();
  }
  return x;
}

// The reference result: each sample goes alone, in stream order, to the statistics of channel i %
// channels. With two channels, sample 5 is the right sample of frame 2.
std::vector<ChannelStats> SampleBySample(const std::vector<float>& x, int channels) {
  std::vector<ChannelStats> stats(static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < x.size(); ++i) stats[i % channels].Add(x[i]);
  return stats;
}

void ExpectSameStats(const StreamStats& got, const std::vector<ChannelStats>& expected,
                     const std::string& what) {
  // The size check stops this function before the loop could index past the shorter list. As an
  // ASSERT in a helper it ends only the helper, and the calling test goes on.
  ASSERT_EQ(got.channels().size(), expected.size());
  for (std::size_t c = 0; c < expected.size(); ++c) {
    SCOPED_TRACE(what + ", channel " + std::to_string(c));
    const ChannelStats& s = got.channels()[c];
    // Peak and sum are compared as bit patterns: == would take +0 for -0, and would fail on two
    // equal NaNs, which the non-finite fixture can produce.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.peak), std::bit_cast<std::uint32_t>(expected[c].peak));
    EXPECT_EQ(s.count, expected[c].count);
    EXPECT_EQ(s.fullScale, expected[c].fullScale);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(s.sumOfSquares),
              std::bit_cast<std::uint64_t>(expected[c].sumOfSquares));
  }
}

// Whole, in buffers that do not fill a vector, and in uneven pieces.
constexpr std::size_t kFrames = 5003;
// Each list must add up to kFrames: 3 + 480 + 1 + 2 + 4096 + 421 = 5003. The short first pieces
// make the later, longer ones start at odd frame offsets.
const std::vector<std::vector<std::size_t>> kSplits = {
    {kFrames}, {1, 1, 1, 5000}, {3, 480, 1, 2, 4096, 421}};

TEST(StreamStats, BlocksGiveWhatSampleBySampleAddingGives) {
  for (bool nonFinite : {false, true}) {
    for (int channels : {1, 2}) {
      const std::vector<float> x = StatisticsFixture(kFrames * channels, nonFinite);
      const std::vector<ChannelStats> expected = SampleBySample(x, channels);
      if (!nonFinite) {
        // The fixture tells the order apart: summed backwards it rounds otherwise.
        double backwards = 0.0;
        // Walks channel 0 from the last frame to the first. The index is unsigned, so a test for i
        // >= 0 would never end the loop; the break comes before the step below zero. The sample
        // count is a multiple of channels, so i hits 0 exactly: 10004, 10002 and on down to 0 for
        // stereo.
        for (std::size_t i = x.size() - channels;; i -= channels) {
          // The square of a float is exact in double, so only the additions round and any
          // difference comes from their order.
          backwards += static_cast<double>(x[i]) * x[i];
          if (i == 0) break;
        }
        ASSERT_TRUE(std::isfinite(expected[0].sumOfSquares));
        // If the two sums agreed, the fixture could not show a block path that adds in the wrong
        // order, and the comparisons below would prove less.
        ASSERT_NE(std::bit_cast<std::uint64_t>(backwards),
                  std::bit_cast<std::uint64_t>(expected[0].sumOfSquares));
      }
      for (const auto& pieces : kSplits) {
        StreamStats stats(channels);
        std::size_t frame = 0;
        for (std::size_t piece : pieces) {
          stats.Add(x.data() + frame * channels, static_cast<std::int64_t>(piece));
          frame += piece;
        }
        ASSERT_EQ(frame, kFrames);
        // A block of zero frames must leave the statistics as they are.
        stats.Add(x.data(), 0);
        ExpectSameStats(stats, expected,
                        (nonFinite ? "with " : "without ") + std::string("non-finite samples, ") +
                            std::to_string(channels) + " channel(s), first piece " +
                            std::to_string(pieces[0]));
      }
    }
  }
}

// All four pairings of one and two channels are run, because the streams share a frame count but
// not a stride.
TEST(StreamStats, TwoStreamsInOnePassGiveWhatEachGivesAlone) {
  for (int channelsA : {1, 2}) {
    for (int channelsB : {1, 2}) {
      // One stream with non-finite samples, one without, whose sums stay finite.
      const std::vector<float> x = StatisticsFixture(kFrames * channelsA, true, 11);
      const std::vector<float> y = StatisticsFixture(kFrames * channelsB, false, 12);
      const std::vector<ChannelStats> expectedA = SampleBySample(x, channelsA);
      const std::vector<ChannelStats> expectedB = SampleBySample(y, channelsB);
      for (const auto& pieces : kSplits) {
        StreamStats a(channelsA), b(channelsB);
        std::size_t frame = 0;
        for (std::size_t piece : pieces) {
          // Each pointer moves by its own channel count. At frame 3, with one channel in the first
          // stream and two in the second, the offsets are 3 and 6 samples.
          StreamStats::AddBoth(a, x.data() + frame * channelsA, b, y.data() + frame * channelsB,
                               static_cast<std::int64_t>(piece));
          frame += piece;
        }
        const std::string what = std::to_string(channelsA) + " and " + std::to_string(channelsB) +
                                 " channel(s), first piece " + std::to_string(pieces[0]);
        ExpectSameStats(a, expectedA, "first stream, " + what);
        ExpectSameStats(b, expectedB, "second stream, " + what);
      }
    }
  }
}

TEST(QuantizeSamples16, EachCodeIsQuantizeSampleOfItsSample) {
  // The hand-picked values sit on the edges of the conversion: 32767.5 / 32768 is halfway between
  // the top code and one that 16 bits can't hold, and -32768.5 / 32768 is its counterpart at the
  // bottom. The odd halves near zero are ties, and the nextafter value lies just past one.
  std::vector<float> x = {0.0f,
                          -0.0f,
                          1.0f,
                          -1.0f,
                          2.0f,
                          -2.0f,
                          32767.5f / 32768,
                          -32768.5f / 32768,
                          32766.5f / 32768,
                          0.5f / 32768,
                          -0.5f / 32768,
                          1.5f / 32768,
                          -1.5f / 32768,
                          std::nextafter(0.5f / 32768, 1.0f),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::max(),
                          -std::numeric_limits<float>::max()};
  std::mt19937 random(3);
  std::uniform_real_distribution<float> level(-1.25f, 1.25f);
  std::uniform_int_distribution<int> code(-32770, 32769);
  for (int i = 0; i < 3000; ++i) x.push_back(level(random));
  // The half is added before dividing by a power of two, so each tie is exact in float. A drawn 2
  // gives 2.5 / 32768, midway between codes 2 and 3; the ends of the range go past both limits.
  for (int i = 0; i < 3000; ++i) x.push_back((code(random) + 0.5f) / 32768);  // ties
  x.push_back(0.75f);  // an odd count: the last samples fill no vector

  // Starting one float in shifts the pointer's alignment and the grouping of samples. The counts
  // are 6022 and 6021, neither a multiple of four, so a tail remains both times.
  for (std::size_t offset : {std::size_t{0}, std::size_t{1}}) {
    const std::size_t count = x.size() - offset;
    // The fill value makes a code that was never written stand out.
    std::vector<short> codes(count, 0x5555);
    QuantizeSamples16(x.data() + offset, count, codes.data());
    for (std::size_t i = 0; i < count; ++i) {
      // QuantizeSample's result carries the 16-bit code in its upper half, so the shift brings it
      // down to compare with a short.
      ASSERT_EQ(codes[i], QuantizeSample(x[offset + i], 16) >> 16)
          << "sample " << x[offset + i] << " at " << offset + i;
    }
  }
}

// Every 16-bit code, through AudioReader, equals libsndfile's own float
// read of the same file, for a little- and a big-endian container.
TEST(AudioReader, SixteenBitPcmReadsAsLibsndfileReadsItAsFloat) {
  zvk_test::ScratchDir dir;
  std::vector<short> codes;
  // The counter is an int because a short could never exceed 32767 and the loop would not end.
  for (int k = -32768; k <= 32767; ++k) codes.push_back(static_cast<short>(k));
  // Two channels, so that the codes also land in both channels of a frame.
  const sf_count_t frames = static_cast<sf_count_t>(codes.size() / 2);
  for (int major : {SF_FORMAT_WAV, SF_FORMAT_AIFF, SF_FORMAT_FLAC}) {
    SCOPED_TRACE(major);
    const std::string path = dir.File("codes" + std::to_string(major));
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = major | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_short(out, codes.data(), frames), frames);
    // Closing completes the header and flushes the data, so it has to happen before the file is
    // opened for reading.
    sf_close(out);

    SF_INFO readInfo{};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &readInfo);
    ASSERT_NE(in, nullptr);
    std::vector<float> expected(codes.size());
    ASSERT_EQ(sf_readf_float(in, expected.data(), frames), frames);
    sf_close(in);

    AudioReader reader(path);
    // One spare frame past the end holds 7.0, which no 16-bit code scales to, so a write beyond
    // the data shows.
    std::vector<float> got(codes.size() + 2, 7.0f);
    std::int64_t read = 0;
    // These pieces take 4807 of the 32768 frames; the loop then gets the other 27961 in requests
    // of 10000, the last full request being cut short by the end of the file. Its closing call
    // points at the spare frame and must return 0 without writing.
    for (std::int64_t piece : {1, 4803, 3}) read += reader.Read(got.data() + 2 * read, piece);
    while (std::int64_t n = reader.Read(got.data() + 2 * read, 10000)) read += n;
    ASSERT_EQ(read, frames);
    // Reading again at the end must still give 0. It targets the start of the buffer, so stray
    // output would also upset the comparison that follows.
    EXPECT_EQ(reader.Read(got.data(), 10), 0);
    for (std::size_t i = 0; i < codes.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(expected[i]))
          << "code " << codes[i];
    }
    EXPECT_EQ(got[codes.size()], 7.0f) << "written past the frames read";
  }
}

}  // namespace
}  // namespace zvk_process
