// What the processor tells: the trace rows, the summary, rate notes and
// parameter read-backs.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"

namespace zvk_test {
namespace {

// Returns the header line through the pointer and the remaining lines as fields of text, so that
// words such as nan can be compared as written. It splits at each comma without regard to quotes,
// and an empty last field is dropped. A file that cannot be opened gives an empty header and no
// rows.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path, std::string* header) {
  std::ifstream in(path);
  std::getline(in, *header);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    std::string field;
    while (std::getline(split, field, ',')) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

TEST(Trace, OneRowPerBufferWithLevelsGainAndEngineState) {
  ScratchDir dir;
  const int rate = 48000;
  // 4900 frames make ten full buffers and one of 100, hence the 11 rows expected below.
  const int frames = 10 * 480 + 100;
  const std::vector<float> stream = MakeStream(2, rate, frames, SampleType::Float);
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), stream, 2, rate, SampleType::Float));
  ToolResult run = RunProcessTool({"-q", "--layout", "linked", "--trace", dir.File("t.csv"),
                                   dir.File("in.wav"), dir.File("out.wav")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;

  std::string header;
  auto rows = ReadCsv(dir.File("t.csv"), &header);
  EXPECT_EQ(header,
            "time_s,frames,primary_dbfs,reference_dbfs,output_dbfs,gain_db,gain_curve_mean,"
            "mix_curve_mean,gain_state,reference_scale,band_gain_0,band_gain_1,band_gain_2,"
            "band_gain_3,band_gain_4,band_gain_5");
  ASSERT_EQ(rows.size(), 11u);
  const std::vector<float> out = ReadWav(dir.File("out.wav")).samples;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    const auto& f = rows[r];
    ASSERT_EQ(f.size(), 16u);
    // Only the last row covers the short buffer. Dividing its sum by 480 instead of 100 would put
    // the level almost 7 dB too low.
    const int count = r + 1 < rows.size() ? 480 : 100;
    // The time is where the buffer starts, not where it ends: row 3 begins at frame 1440, which is
    // 0.03 s.
    EXPECT_DOUBLE_EQ(std::stod(f[0]), r * 480.0 / rate);
    EXPECT_EQ(std::stoi(f[1]), count);
    // Levels are the buffer's RMS: channel 1 the primary, channel 0 the
    // reference, the output's primary channel.
    auto rmsDb = [&](const std::vector<float>& s, int channel) {
      double sum = 0;
      for (int k = 0; k < count; ++k) {
        // Finds the frame, then the channel within it: in row 1 the first primary sample is (480 +
        // 0) * 2 + 1 = 961.
        double x = s[(r * 480 + k) * 2 + channel];
        sum += x * x;
      }
      return 20 * std::log10(std::sqrt(sum / count));
    };
    EXPECT_NEAR(std::stod(f[2]), rmsDb(stream, 1), 0.001);
    EXPECT_NEAR(std::stod(f[3]), rmsDb(stream, 0), 0.001);
    EXPECT_NEAR(std::stod(f[4]), rmsDb(out, 1), 0.001);
    // The gain is the output level less the primary level. The tolerance is twice that of the
    // levels, since both of them were rounded when they were written.
    EXPECT_NEAR(std::stod(f[5]), std::stod(f[4]) - std::stod(f[2]), 0.002);
    // The engine ran: curves of the last block, a gain state, gains in
    // the adaptive range.
    double gainCurve = std::stod(f[6]);
    double mixCurve = std::stod(f[7]);
    EXPECT_GE(gainCurve, 0.0);
    EXPECT_LE(gainCurve, 4.0);
    EXPECT_GE(mixCurve, 0.0);
    EXPECT_LE(mixCurve, 1.0);
    int state = std::stoi(f[8]);
    EXPECT_GE(state, 0);
    EXPECT_LE(state, 8);
    EXPECT_GT(std::stod(f[9]), 0.0);
    // The six band gains fill fields 10 to 15, the last of the 16 columns.
    for (int b = 0; b < 6; ++b) {
      double g = std::stod(f[10 + b]);
      EXPECT_GE(g, 0.0);
      EXPECT_LE(g, 4.0);
    }
  }
}

TEST(Trace, MonoHasASilentReferenceAndBypassHasNoCurves) {
  ScratchDir dir;
  const int rate = 16000;
  // 1600 frames are three buffers of 480 and one of 160, which gives the four rows below.
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(1, rate, 1600, SampleType::Pcm16), 1, rate,
                       SampleType::Pcm16));
  // With the engine switched off there is no block whose curves could be averaged, so the trace
  // has to say nan rather than repeat a number.
  ToolResult run = RunProcessTool({"-q", "--set", "engine-enable=0", "--trace", dir.File("t.csv"),
                                   dir.File("in.wav"), dir.File("out.wav")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::string header;
  auto rows = ReadCsv(dir.File("t.csv"), &header);
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& f : rows) {
    // The level of silence is the logarithm of zero, written as -inf. The comparison is on the
    // text, so the spelling is part of what is tested.
    EXPECT_EQ(f[3], "-inf");
    EXPECT_EQ(f[6], "nan");
    EXPECT_EQ(f[7], "nan");
    // Bypass at 0 dB: the output is the input.
    EXPECT_NEAR(std::stod(f[5]), 0.0, 0.01);
  }
}

// The gain state comes back from the reference scale: with the primary
// analysis off the primary counts as fluctuating, so every block is in
// state 0 with scale 1; with the detector off the analysis is skipped,
// which gives state 0 as well.
TEST(Trace, GainStateFollowsTheAnalysisSwitches) {
  ScratchDir dir;
  const int rate = 32000;
  // 9600 frames divide into exactly 20 buffers of 480, so there is no short row at the end.
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(2, rate, 9600, SampleType::Float), 2, rate,
                       SampleType::Float));
  // Each switch is turned off in a run of its own, with the other left as it is, because they lead
  // to state 0 in different ways.
  for (const char* setting : {"primary-analysis-enable=0", "detector-enable=0"}) {
    SCOPED_TRACE(setting);
    ToolResult run = RunProcessTool({"-q", "--set", setting, "--trace", dir.File("t.csv"),
                                     dir.File("in.wav"), dir.File("out.wav")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::string header;
    auto rows = ReadCsv(dir.File("t.csv"), &header);
    ASSERT_EQ(rows.size(), 20u);
    for (const auto& f : rows) {
      // State and scale are compared as text, so the scale must be printed as plain 1, not merely
      // lie close to it.
      EXPECT_EQ(f[8], "0");
      EXPECT_EQ(f[9], "1");
    }
  }
}

// Paired files with independent channels: the primary is channel 1, run
// by the companion against silence; the trace follows that engine.
TEST(Trace, IndependentPairedFilesTraceTheCompanion) {
  ScratchDir dir;
  const int rate = 48000;
  const std::vector<float> stream = MakeStream(2, rate, 4800, SampleType::Float);
  // The primary file is cut from channel 1 and the reference from channel 0, so the interleaved
  // stream can serve the direct call below unchanged.
  ASSERT_TRUE(WriteWav(dir.File("p.wav"), ChannelOf(stream, 2, 1), 1, rate, SampleType::Float));
  ASSERT_TRUE(WriteWav(dir.File("r.wav"), ChannelOf(stream, 2, 0), 1, rate, SampleType::Float));
  ToolResult run =
      RunProcessTool({"-q", "--independent", "--trace", dir.File("t.csv"), "--primary",
                      dir.File("p.wav"), "--reference", dir.File("r.wav"), dir.File("out.wav")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::string header;
  auto rows = ReadCsv(dir.File("t.csv"), &header);
  ASSERT_EQ(rows.size(), 10u);
  // The direct run switches parameter 16 on, as --independent does, and keeps channel 1, the one
  // that OUT holds for a mono primary.
  const std::vector<float> expected =
      ChannelOf(ProcessDirectly(stream, 2, rate, 480, {{16, 1}}), 2, 1);
  EXPECT_EQ(ReadWav(dir.File("out.wav")).samples, expected);
  for (const auto& f : rows) {
    // The reference file is not silent, yet its level reads -inf, because the engine that
    // processes the primary hears nothing from it. Curves other than nan show that the row comes
    // from an engine that did run.
    EXPECT_EQ(f[3], "-inf");
    EXPECT_NE(f[6], "nan");
  }
}

TEST(Summary, ReportsFramesTimingLevelsAndFullScaleSamples) {
  ScratchDir dir;
  const int rate = 44100;
  std::vector<float> stream = MakeStream(2, rate, rate, SampleType::Float);
  // Interleaved index 10 is frame 5 of channel 0, and index 21 is frame 10 of channel 1, so each
  // channel gets one planted sample.
  stream[10] = 1.0f;   // reference, at full scale
  stream[21] = -1.5f;  // primary, above it
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), stream, 2, rate, SampleType::Float));
  // No -q here: the summary is what is being tested.
  ToolResult run = RunProcessTool({"--layout", "linked", dir.File("in.wav"), dir.File("out.wav")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // Standard output stays free for OUT "-": the summary is on stderr,
  // after the line that names the channels' roles.
  EXPECT_TRUE(run.out.empty()) << run.out;
  const std::string& summary = run.err;
  // rfind with position 0 can match only at the very start, so this checks that the roles line
  // comes first, ahead of the rest of the summary.
  EXPECT_EQ(
      summary.rfind("zvk-process: linked: ch0 is the reference (it steers), ch1 is processed", 0),
      0u)
      << summary;
  // One second of sound: 44100 frames at 44100 Hz. The line break in the text pins the end of the
  // line.
  EXPECT_NE(summary.find("44100 frames (1.000 s), in buffers of 480 frames\n"), std::string::npos)
      << summary;
  EXPECT_NE(summary.find("engine rate 44100 Hz"), std::string::npos) << summary;
  EXPECT_NE(summary.find("linked (ch0 reference, ch1 processed)"), std::string::npos) << summary;
  EXPECT_NE(summary.find("x real time"), std::string::npos) << summary;
  EXPECT_NE(summary.find("% of one core"), std::string::npos) << summary;
  EXPECT_NE(summary.find("wall time"), std::string::npos) << summary;
  // One row per input and output channel: label, peak, RMS, full-scale count.
  auto rowOf = [&](const std::string& label) {
    // The two spaces before the label and the one after it tie the match to a table row, not to
    // the same words elsewhere in the summary.
    std::size_t at = summary.find("  " + label + " ");
    EXPECT_NE(at, std::string::npos) << label << "\n" << summary;
    std::istringstream line(summary.substr(at + label.size() + 2));
    double peak = 0, rms = 0;
    // If an earlier number cannot be read, the stream stops there and this stays -1, which no
    // expected count equals.
    long long full = -1;
    line >> peak >> rms >> full;
    return std::make_tuple(peak, rms, full);
  };
  auto [refPeak, refRms, refFull] = rowOf("in ch0 (reference)");
  // A peak of 1.0 is 0 dB. The count of 1 relies on the generated stream staying below full scale
  // everywhere else.
  EXPECT_NEAR(refPeak, 0.0, 0.005);
  EXPECT_EQ(refFull, 1);
  auto [priPeak, priRms, priFull] = rowOf("in ch1 (primary)");
  // 20 * log10(1.5) is about 3.52 dB, so the peak has to be reported above full scale and not
  // clipped to 0. The sample is negative, so peak and count must go by magnitude.
  EXPECT_NEAR(priPeak, 20 * std::log10(1.5), 0.005);
  EXPECT_EQ(priFull, 1);
  EXPECT_LT(priRms, priPeak);
  // The output rows are only looked up; rowOf fails the test when a label is missing.
  rowOf("out ch0");
  rowOf("out ch1");
}

// A stereo run's trace: the primary's level over both of its channels, the
// reference's as the module hears it (the mean of its two channels), the
// output's over both channels.
TEST(Trace, StereoRowsMeasureBothChannelsAndTheFoldedReference) {
  ScratchDir dir;
  const int rate = 48000;
  const int frames = 4 * 480;
  const std::vector<float> primary = MakeStream(2, rate, frames, SampleType::Float, 3);
  const std::vector<float> reference = MakeStream(2, rate, frames, SampleType::Float, 4);
  ASSERT_TRUE(WriteWav(dir.File("p.wav"), primary, 2, rate, SampleType::Float));
  ASSERT_TRUE(WriteWav(dir.File("r.wav"), reference, 2, rate, SampleType::Float));
  ToolResult run =
      RunProcessTool({"-q", "--trace", dir.File("t.csv"), "--primary", dir.File("p.wav"),
                      "--reference", dir.File("r.wav"), dir.File("out.wav")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::string header;
  auto rows = ReadCsv(dir.File("t.csv"), &header);
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<float> out = ReadWav(dir.File("out.wav")).samples;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    // Computes one row's level in two ways. Unfolded, the squares of both channels are summed;
    // folded, the mean of the two channels is squared and counted twice, so that both can share
    // the divisor 2 * 480.
    auto rmsDb = [&](const std::vector<float>& s, bool fold) {
      double sum = 0;
      for (std::size_t k = r * 480; k < (r + 1) * 480; ++k) {
        if (fold) {
          // Samples 0.6 and 0.2 fold to 0.4, which adds 0.32 to the sum, or 0.16 per channel.
          // Opposite samples cancel, which a level taken over both channels would not show.
          const double x = (s[2 * k] + s[2 * k + 1]) * 0.5f;
          sum += 2 * x * x;
        } else {
          sum += static_cast<double>(s[2 * k]) * s[2 * k] + s[2 * k + 1] * s[2 * k + 1];
        }
      }
      // The sum is a mean square with no root taken, hence the factor 10 where the linked test
      // above uses 20 on an RMS.
      return 10 * std::log10(sum / (2 * 480));
    };
    EXPECT_NEAR(std::stod(rows[r][2]), rmsDb(primary, false), 0.001);
    EXPECT_NEAR(std::stod(rows[r][3]), rmsDb(reference, true), 0.001);
    // The output is measured unfolded like the primary, since OUT holds both processed channels.
    EXPECT_NEAR(std::stod(rows[r][4]), rmsDb(out, false), 0.001);
    EXPECT_NE(rows[r][6], "nan");
  }
}

// Each way of giving the files names the roles it gave them: the first
// line, the stream line's mode and a summary row per input channel, and
// OUT has the primary's channels.
TEST(Summary, EachLayoutSaysWhichChannelPlaysWhichRole) {
  ScratchDir dir;
  const int rate = 16000;
  const std::vector<float> stereo = MakeStream(2, rate, 3200, SampleType::Float, 5);
  ASSERT_TRUE(WriteWav(dir.File("stereo.wav"), stereo, 2, rate, SampleType::Float));
  ASSERT_TRUE(WriteWav(dir.File("mono.wav"), ChannelOf(stereo, 2, 1), 1, rate, SampleType::Float));
  // inputs are the arguments ahead of OUT. rolesLine is looked for in the first line of standard
  // error, mode in the stream line, and each label as the start of a table row. outChannels
  // follows the primary, not the reference.
  struct Case {
    std::vector<std::string> inputs;
    const char* rolesLine;
    const char* mode;
    std::vector<std::string> labels;
    int outChannels;
  };
  const std::string s = dir.File("stereo.wav");
  const std::string m = dir.File("mono.wav");
  // The files may repeat within a row, as in a stereo file used as its own reference, because only
  // the wording and the channel count are checked here, not the sound.
  const Case cases[] = {
      {{s},
       "zvk-process: stereo: ch0 (left) and ch1 (right) are the programme",
       "stereo (ch0 left, ch1 right, against silence)",
       {"in ch0 (left)", "in ch1 (right)"},
       2},
      {{"--layout", "linked", s},
       "zvk-process: linked: ch0 is the reference",
       "linked (ch0 reference, ch1 processed)",
       {"in ch0 (reference)", "in ch1 (primary)"},
       2},
      {{"--independent", s},
       "zvk-process: independent: ch0 and ch1 are processed separately",
       "independent (ch0 and ch1 each against silence)",
       {"in ch0", "in ch1"},
       2},
      {{"--primary", s, "--reference", m},
       "zvk-process: stereo: the primary's ch0 (left) and ch1 (right) are levelled as one image, "
       "steered by the reference;",
       "stereo (the primary's ch0 left, ch1 right, steered by the reference)",
       {"in primary left", "in primary right", "in reference"},
       2},
      {{"--primary", s, "--reference", s},
       "steered by the mean of the reference's two channels; OUT holds the processed primary",
       "stereo (the primary's ch0 left, ch1 right, steered by the mean of the reference's two "
       "channels)",
       {"in primary left", "in primary right", "in reference ch0", "in reference ch1"},
       2},
      {{"--primary", m, "--reference", s},
       "zvk-process: linked: the mean of the reference's two channels steers the primary",
       "linked (the mean of the reference's two channels steers the primary)",
       {"in primary", "in reference ch0", "in reference ch1"},
       1},
      {{"--primary", m, "--reference", m},
       "zvk-process: linked: the reference steers the primary",
       "linked (the reference steers the primary)",
       {"in reference", "in primary"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::vector<std::string> args = c.inputs;
    args.push_back(dir.File("out.wav"));
    const ToolResult run = RunProcessTool(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::string first = run.err.substr(0, run.err.find('\n'));
    // Searched for anywhere in the first line, since one row gives only the later part of its
    // sentence.
    EXPECT_NE(first.find(c.rolesLine), std::string::npos) << run.err;
    // The comma before and the semicolon after pin the whole mode text, so a longer or shorter
    // wording does not pass.
    EXPECT_NE(run.err.find(std::string(", ") + c.mode + "; engine rate"), std::string::npos)
        << run.err;
    for (const std::string& label : c.labels) {
      EXPECT_NE(run.err.find("\n  " + label + " "), std::string::npos) << label << run.err;
    }
    // A mono primary has to give a mono OUT even when the reference is stereo, as the second to
    // last case has it.
    EXPECT_EQ(ReadWav(dir.File("out.wav")).channels, c.outChannels);
  }
}

// One frame per buffer is "1 frame"; a mono run names no roles, and
// --independent on it says that it changes nothing.
TEST(Summary, MonoWithOneFrameBuffersAndIndependent) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(1, 16000, 300, SampleType::Pcm16), 1, 16000,
                       SampleType::Pcm16));
  // 300 frames in buffers of one frame, so the module is called with the smallest buffer that
  // holds anything.
  ToolResult run =
      RunProcessTool({"--buffer", "1", "--independent", dir.File("in.wav"), dir.File("out.wav")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The line break after \"frame\" is what rules out the plural.
  EXPECT_NE(run.err.find("in buffers of 1 frame\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--independent has no effect on a mono stream"), std::string::npos)
      << run.err;
  // Looks through all of standard error, so neither the roles line, the mode nor a table row may
  // speak of a reference on a mono stream.
  EXPECT_EQ(run.err.find("reference"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("1 channel(s) at 16000 Hz, mono"), std::string::npos) << run.err;
}

TEST(Notes, RateOutsideTheEngineRatesIsNamedAndWarned) {
  // rate is the file's and engine the rate the summary must name. Of the three, 11025 is run as it
  // is and must draw no warning.
  struct Case {
    int rate;
    int engine;
    bool warned;
  };
  for (const Case c :
       {Case{96000, 48000, true}, Case{12000, 11025, true}, Case{11025, 11025, false}}) {
    SCOPED_TRACE(c.rate);
    ScratchDir dir;
    ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(1, c.rate, 2000, SampleType::Pcm16), 1,
                         c.rate, SampleType::Pcm16));
    ToolResult run = RunProcessTool({dir.File("in.wav"), dir.File("out.wav")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("engine rate " + std::to_string(c.engine) + " Hz"), std::string::npos)
        << run.err;
    // Compares two truth values, so an unwanted warning fails just as a missing one does.
    EXPECT_EQ(run.err.find("not an engine rate") != std::string::npos, c.warned) << run.err;
    // OUT keeps the file's rate even where the engine rate differs: 96000 stays 96000 with the
    // engine at 48000.
    EXPECT_EQ(ReadWav(dir.File("out.wav")).rate, c.rate);
  }
}

TEST(Notes, ValuesTheModuleHoldsDifferentlyAreReported) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(1, 48000, 2000, SampleType::Pcm16), 1, 48000,
                       SampleType::Pcm16));
  // Three of the values come back changed: 150 as 100, 0 as 1 and 6 as 0. The ceiling and planar
  // settings must pass without a word. Parameter 14 is given by number but has to be reported by
  // name.
  ToolResult run = RunProcessTool({"--set", "sensitivity=150", "--set", "ceiling=50", "--set",
                                   "14=0", "--set", "input-gain-db=6", "--set", "planar-input=1",
                                   dir.File("in.wav"), dir.File("out.wav")});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.err.find("sensitivity-percent=150 reads back as 100"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("reference-divisor=0 reads back as 1"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("input-gain-db=6 reads back as 0"), std::string::npos) << run.err;
  // Neither word may appear anywhere in the output, so the summary itself must not mention these
  // settings either.
  EXPECT_EQ(run.err.find("ceiling"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("planar"), std::string::npos) << run.err;
}

// The sample type stays IN's where OUT's format has it, otherwise the
// nearest one it has, with a note; --float is refused where the format has
// no float type.
TEST(Notes, SampleTypeIsKeptOrTheNearestOneIsNoted) {
  ScratchDir dir;
  const int rate = 48000;
  ASSERT_TRUE(WriteWav(dir.File("in.flac"), MakeStream(1, rate, 4800, SampleType::Pcm24), 1, rate,
                       SampleType::Pcm24, SF_FORMAT_FLAC));
  ASSERT_TRUE(WriteWav(dir.File("float.wav"), MakeStream(1, rate, 4800, SampleType::Float), 1, rate,
                       SampleType::Float));
  // format is the container and the sample type together, as libsndfile codes them. note is a
  // piece of the expected message.
  struct Case {
    const char* in;
    const char* out;
    int format;
    const char* note;  // nullptr: no note
  };
  // The first three rows have an output format that can hold the input's sample type. FLAC has no
  // float and Vorbis no PCM type, so the last two must each draw a note.
  const Case cases[] = {
      {"in.flac", "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, nullptr},
      {"in.flac", "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, nullptr},
      {"float.wav", "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, nullptr},
      {"float.wav", "f.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
       "f.flac holds Signed 24 bit PCM: FLAC (Free Lossless Audio Codec) has no 32 bit float"},
      {"in.flac", "v.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "v.ogg holds Vorbis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    ToolResult run = RunProcessTool({dir.File(c.in), dir.File(c.out)});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // Checks both directions: a note where none is due fails as well.
    EXPECT_EQ(run.err.find("note:") != std::string::npos, c.note != nullptr) << run.err;
    if (c.note != nullptr) {
      EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
    }
    EXPECT_EQ(ReadWav(dir.File(c.out)).format, c.format);
  }

  // With --float the type is a demand and not a preference, so instead of the nearest type the run
  // ends with status 2. The message still appears under -q.
  ToolResult noFloat = RunProcessTool({"-q", "--float", dir.File("in.flac"), dir.File("g.flac")});
  EXPECT_EQ(noFloat.exitStatus, 2);
  EXPECT_NE(noFloat.err.find("cannot write FLAC"), std::string::npos) << noFloat.err;
}

}  // namespace
}  // namespace zvk_test
