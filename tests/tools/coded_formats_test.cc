// Coded formats and odd streams: what the encoders are given, what an empty
// stream becomes, and what a decoded input is written as.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "host/audio_file.h"
#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"
#include "tools/process/host_layer.h"

namespace zvk_test {
namespace {

struct Decoded {
  bool opened = false;
  int format = 0;
  int channels = 0;
  std::int64_t frames = 0;  // frames read, not the header's count
  float peak = 0.0f;
};

Decoded Decode(const std::string& path) {
  Decoded result;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return result;
  result.opened = true;
  result.format = info.format;
  result.channels = info.channels;
  std::vector<float> buffer(4096 * static_cast<std::size_t>(info.channels));
  for (sf_count_t got; (got = sf_readf_float(file, buffer.data(), 4096)) > 0;) {
    result.frames += got;
    for (sf_count_t i = 0; i < got * info.channels; ++i) {
      result.peak = std::max(result.peak, std::fabs(buffer[static_cast<std::size_t>(i)]));
    }
  }
  sf_close(file);
  return result;
}

void ExpectNoTemporaryFiles(const ScratchDir& dir) {
  for (const std::string& name : dir.Entries()) EXPECT_NE(name[0], '.') << "left: " << name;
}

// Samples far beyond full scale reach the lossy encoders limited to it, as
// PCM codes are, instead of aborting (LAME's assertion on 1e10) or coding
// the overload.
TEST(CodedFormats, SamplesBeyondFullScaleReachTheEncodersLimited) {
  ScratchDir dir;
  std::vector<float> samples = MakeStream(1, 48000, 48000, SampleType::Float);
  for (std::size_t i = 10000; i < 10480; ++i) samples[i] *= 1e3f;
  samples[20000] = 1e10f;
  samples[30000] = -1e10f;
  for (int format : {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                     SF_FORMAT_OGG | SF_FORMAT_OPUS}) {
    const std::string path = dir.File("out" + std::to_string(format));
    SCOPED_TRACE(path);
    {
      zvk_process::AudioWriter writer(path, {format, 1, 48000});
      writer.Write(samples.data(), static_cast<std::int64_t>(samples.size()));
      writer.Commit();
    }
    Decoded out = Decode(path);
    ASSERT_TRUE(out.opened);
    EXPECT_GT(out.frames, 40000);
    // Lossy coding rings around a clipped impulse (Opus to about 2.4 here),
    // far from the 1e3 and 1e10 it was given.
    EXPECT_LT(out.peak, 4.0f);
  }
  ExpectNoTemporaryFiles(dir);
}

// An input without frames gives OUT that reads back as an empty stream of
// its format, or, where the format has no such file (libsndfile writes FLAC
// and MP3 as nothing at all), is refused with exit status 2 and nothing
// written; never a success with a file that does not read back.
TEST(CodedFormats, AnEmptyInputGivesAnEmptyFileOrIsRefused) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWav(dir.File("pcm.wav"), {}, 1, 48000, SampleType::Pcm16));
  ASSERT_TRUE(WriteWav(dir.File("float.wav"), {}, 1, 48000, SampleType::Float));
  for (const char* in : {"pcm.wav", "float.wav"}) {
    for (const char* ext : {"wav", "flac", "mp3", "ogg", "opus", "aiff", "caf", "au"}) {
      const std::string out = dir.File(std::string("out.") + ext);
      SCOPED_TRACE(std::string(in) + " -> " + out);
      const std::vector<std::string> before = dir.Entries();
      ToolResult run = RunProcessTool({"-q", dir.File(in), out});
      if (run.exitStatus == 0) {
        Decoded back = Decode(out);
        EXPECT_TRUE(back.opened);
        EXPECT_EQ(back.channels, 1);
        EXPECT_EQ(back.frames, 0);
        unlink(out.c_str());
      } else {
        EXPECT_EQ(run.exitStatus, 2) << run.err;
        EXPECT_NE(run.err.find("has no frames"), std::string::npos) << run.err;
        EXPECT_EQ(dir.Entries(), before);
      }
      if (std::string(ext) == "wav") {
        EXPECT_EQ(run.exitStatus, 0) << "WAV has an empty file: " << run.err;
      }
    }
  }
}

// A FLAC file whose header leaves the length open, as a FLAC stream written
// into a pipe has it (sox, ffmpeg): its total-samples field is zeroed; and
// without `keepAudio`, only the metadata blocks are kept (libsndfile writes
// no FLAC file at all for no frames).
void OpenFlacLength(const std::string& path, bool keepAudio) {
  std::string bytes = ReadBytes(path);
  // "fLaC", the STREAMINFO block's 4-byte header, then 18 bytes up to the
  // 36-bit total: the low 4 bits of byte 21 and bytes 22 to 25.
  ASSERT_GT(bytes.size(), 26u);
  ASSERT_EQ(bytes.substr(0, 4), "fLaC");
  bytes[21] = static_cast<char>(bytes[21] & 0xF0);
  for (int i = 22; i < 26; ++i) bytes[static_cast<std::size_t>(i)] = 0;
  if (!keepAudio) {
    // Each block: a last-block flag and type byte, then a 24-bit length.
    std::size_t at = 4;
    for (bool last = false; !last;) {
      ASSERT_LE(at + 4, bytes.size());
      const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
      last = (byte(at) & 0x80) != 0;
      at +=
          4 + ((std::size_t{byte(at + 1)} << 16) | (std::size_t{byte(at + 2)} << 8) | byte(at + 3));
    }
    bytes.resize(at);
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
}

// An open length is unknown, not a promise of 2^63 frames: the frames the
// file holds are processed (alone or in a pair, whose lengths must match),
// and an empty one is what any empty input is: refused for FLAC, an empty
// WAV for WAV.
TEST(CodedFormats, AFlacWithItsLengthLeftOpenIsReadForWhatItHolds) {
  ScratchDir dir;
  const int frames = 4800;
  for (const int length : {frames, 0}) {
    const std::string name = "open" + std::to_string(length) + ".flac";
    ASSERT_TRUE(WriteWav(dir.File(name), MakeStream(1, 48000, frames, SampleType::Pcm16), 1, 48000,
                         SampleType::Pcm16, SF_FORMAT_FLAC));
    OpenFlacLength(dir.File(name), length != 0);
  }
  ASSERT_TRUE(WriteWav(dir.File("closed.flac"), MakeStream(1, 48000, frames, SampleType::Pcm16), 1,
                       48000, SampleType::Pcm16, SF_FORMAT_FLAC));
  ASSERT_TRUE(WriteWav(dir.File("ref.wav"), MakeStream(1, 48000, frames, SampleType::Pcm16, 7), 1,
                       48000, SampleType::Pcm16));

  ToolResult closed = RunProcessTool({"-q", dir.File("closed.flac"), dir.File("closed.wav")});
  ASSERT_EQ(closed.exitStatus, 0) << closed.err;
  ToolResult open = RunProcessTool({dir.File("open4800.flac"), dir.File("open.wav")});
  ASSERT_EQ(open.exitStatus, 0) << open.err;
  EXPECT_EQ(open.err.find("promises"), std::string::npos) << open.err;
  EXPECT_EQ(ReadBytes(dir.File("open.wav")), ReadBytes(dir.File("closed.wav")));

  ToolResult pair = RunProcessTool({"-q", "--primary", dir.File("open4800.flac"), "--reference",
                                    dir.File("ref.wav"), dir.File("pair.wav")});
  ASSERT_EQ(pair.exitStatus, 0) << pair.err;
  EXPECT_EQ(Decode(dir.File("pair.wav")).frames, frames);

  ToolResult emptyFlac = RunProcessTool({"-q", dir.File("open0.flac"), dir.File("empty.flac")});
  EXPECT_EQ(emptyFlac.exitStatus, 2) << emptyFlac.err;
  EXPECT_NE(emptyFlac.err.find("has no frames"), std::string::npos) << emptyFlac.err;
  EXPECT_NE(access(dir.File("empty.flac").c_str(), F_OK), 0);
  ToolResult emptyWav = RunProcessTool({"-q", dir.File("open0.flac"), dir.File("empty.wav")});
  ASSERT_EQ(emptyWav.exitStatus, 0) << emptyWav.err;
  Decoded back = Decode(dir.File("empty.wav"));
  EXPECT_TRUE(back.opened);
  EXPECT_EQ(back.frames, 0);
}

// MP3 in, WAV out: WAV passes libsndfile's check for MPEG Layer III but
// cannot write it; the decoded stream gets the nearest PCM type, with a note.
TEST(CodedFormats, DecodedMp3InputIsWrittenAsPcm) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(2, 48000, 24000, SampleType::Pcm16), 2, 48000,
                       SampleType::Pcm16));
  ASSERT_EQ(RunProcessTool({"-q", dir.File("in.wav"), dir.File("mix.mp3")}).exitStatus, 0);
  ToolResult run = RunProcessTool({dir.File("mix.mp3"), dir.File("out.wav")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.err.find("holds Signed 16 bit PCM, the nearest PCM type"), std::string::npos)
      << run.err;
  Decoded out = Decode(dir.File("out.wav"));
  EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_GT(out.frames, 20000);
}

// An MP3 without a length header: libsndfile's frame count is an estimate
// from the bit rate, not a length the file could fall short of.
TEST(CodedFormats, AnMp3WithoutLengthHeaderIsNotCalledCutShort) {
  if (access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "needs ffmpeg (Debian's ffmpeg)";
  ScratchDir dir;
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(2, 48000, 96000, SampleType::Pcm16), 2, 48000,
                       SampleType::Pcm16));
  ToolResult encode = RunTool("/usr/bin/ffmpeg", {"-loglevel", "error", "-i", dir.File("in.wav"),
                                                  "-write_xing", "0", dir.File("plain.mp3")});
  ASSERT_EQ(encode.exitStatus, 0) << encode.err;
  ToolResult run = RunProcessTool({dir.File("plain.mp3"), dir.File("out.flac")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err.find("ends after"), std::string::npos) << run.err;
  EXPECT_GT(Decode(dir.File("out.flac")).frames, 90000);
}

}  // namespace
}  // namespace zvk_test

namespace zvk_test {
namespace {

// --compression, sox's -C: an MP3's constant bitrate is what was asked,
// Opus and Vorbis grow with the value, a FLAC level only changes the size;
// formats without a setting and values out of range are refused.
TEST(CodedFormats, CompressionSetsEachFormatsBitrateQualityOrLevel) {
  ScratchDir dir;
  const int rate = 48000, seconds = 10;
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(2, rate, seconds * rate, SampleType::Pcm16),
                       2, rate, SampleType::Pcm16));
  auto kbps = [&](const std::string& ext, const std::string& value) {
    const std::string out = dir.File("out-" + value + "." + ext);
    std::vector<std::string> args = {"-q", dir.File("in.wav"), out};
    if (!value.empty()) args.insert(args.begin(), {"-C", value});
    const ToolResult run = RunProcessTool(args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return static_cast<double>(std::filesystem::file_size(out)) * 8.0 / seconds / 1000.0;
  };
  for (int bitrate : {64, 128, 256}) {
    EXPECT_NEAR(kbps("mp3", std::to_string(bitrate)), bitrate, 0.02 * bitrate) << bitrate;
  }
  EXPECT_GT(kbps("opus", "128"), 1.5 * kbps("opus", "32"));
  EXPECT_GT(kbps("ogg", "8"), 1.5 * kbps("ogg", "0"));
  EXPECT_LT(kbps("flac", "8"), kbps("flac", "0"));
  EXPECT_TRUE(ReadWav(dir.File("out-8.flac")).codes == ReadWav(dir.File("out-0.flac")).codes);
  // The default is libsndfile's own: FLAC level 5.
  kbps("flac", "5");
  kbps("flac", "");
  EXPECT_TRUE(ReadBytes(dir.File("out-5.flac")) == ReadBytes(dir.File("out-.flac")));
  for (const auto& [ext, value, message] : {std::tuple{"wav", "5", "applies to MP3"},
                                            {"mp3", "400", "from 32 to 320"},
                                            {"opus", "1", "kb/s from 12 to 512"},
                                            {"ogg", "11", "from -1 to 10"},
                                            {"flac", "nine", "from 0 to 8"}}) {
    const ToolResult run =
        RunProcessTool({"-C", value, dir.File("in.wav"), dir.File(std::string("bad.") + ext)});
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace zvk_test
