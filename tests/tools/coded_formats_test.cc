// Coded formats and odd streams: what the encoders are given, what an empty
// stream becomes, and what a decoded input is written as.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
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
