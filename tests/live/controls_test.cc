// zvk-live's controls by name, the settings file and the calibration rule.
#include "tools/live/controls.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/calibration.h"
#include "host/demo_signal.h"
#include "host/errors.h"
#include "interface/parameter_table.h"
#include "tests/live/pink_noise.h"
#include "tools/live/stereo_leveller.h"

namespace {

using zvk_live::ControlChange;

TEST(LiveControls, NamesAsZvkProcessTakesThem) {
  struct Case {
    const char* text;
    std::uint32_t id;
    std::int32_t value;
  };
  for (const Case& c :
       {Case{"sensitivity-percent=90", ParamSensitivityPercent, 90},
        Case{"Reference_Gain_dB=-6", ParamReferenceGainDb, -6},
        Case{"ceiling=70", ParamCeilingPercent, 70}, Case{"0=0", ParamEngineEnable, 0}}) {
    ControlChange change = zvk_live::ParseControl(c.text);
    EXPECT_EQ(change.id, c.id) << c.text;
    EXPECT_EQ(change.value, c.value) << c.text;
  }
  // The layout switches are zvk-live's own business; bad text is refused.
  for (const char* bad : {"independent-channels=1", "planar-input=1", "sensitivity=high",
                          "volume=3", "sensitivity-percent"}) {
    EXPECT_THROW(zvk_live::ParseControl(bad), zvk_host::InputError) << bad;
  }
  EXPECT_EQ(zvk_live::FormatControl({ParamReferenceGainDb, 28}), "reference-gain-db=28");
}

// Gives each test a new temporary directory, so no test sees another's settings.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/zvk-live-settings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The zvk-live directory does not exist yet, so the first save has to create it as well as the
    // file.
    path_ = dir_ + "/zvk-live/settings.conf";
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_, path_;
};

TEST_F(SettingsFile, SaveReplacesItsLineAndKeepsTheRest) {
  // A missing file means no settings; it is not an error.
  EXPECT_TRUE(zvk_live::LoadSettings(path_).empty());  // no file yet
  zvk_live::SaveSetting(path_, {ParamSensitivityPercent, 80});
  {
    std::ofstream file(path_, std::ios::app);
    // Written as a user might by hand: indented, with spaces around the equals sign, a trailing
    // comment and a blank line. The next save must still recognise the line as reference-gain-db.
    file << "# a comment\n  reference-gain-db = 10   # noisy kitchen\n\n";
  }
  zvk_live::SaveSetting(path_, {ParamReferenceGainDb, 28});
  std::vector<ControlChange> loaded = zvk_live::LoadSettings(path_);
  // Two entries show that 10 was replaced by 28; a line merely added at the end would give three.
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0].id, ParamSensitivityPercent);
  EXPECT_EQ(loaded[0].value, 80);
  EXPECT_EQ(loaded[1].id, ParamReferenceGainDb);
  EXPECT_EQ(loaded[1].value, 28);
  std::ifstream file(path_);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("# a comment"), std::string::npos);
}

TEST_F(SettingsFile, BadLineIsReportedWithItsNumber) {
  zvk_live::SaveSetting(path_, {ParamSensitivityPercent, 80});
  std::ofstream(path_, std::ios::app) << "loudness=11\n";
  try {
    zvk_live::LoadSettings(path_);
    FAIL() << "a bad line was accepted";
  } catch (const zvk_host::InputError& error) {
    EXPECT_NE(std::string(error.what()).find("settings.conf:2:"), std::string::npos)
        << error.what();
  }
}

// Only a regular file of a bounded size is read: a link to /dev/zero, a
// FIFO (which would block the start) or a huge file is refused at once,
// whether loading or saving; a byte-order mark an editor wrote is fine.
TEST_F(SettingsFile, OnlyABoundedRegularFileIsReadAndAByteOrderMarkIsFine) {
  std::filesystem::create_directories(dir_ + "/zvk-live");
  std::ofstream(path_) << "\xEF\xBB\xBFsensitivity-percent=70\n";
  std::vector<ControlChange> loaded = zvk_live::LoadSettings(path_);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].id, ParamSensitivityPercent);
  EXPECT_EQ(loaded[0].value, 70);

  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
  } refused[] = {
      {"a link to /dev/zero",
       [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); }},
      {"a file past the bound",
       [](const std::string& path) {
         std::ofstream file(path);
         for (std::size_t n = 0; n <= zvk_live::kMaxSettingsBytes; n += 20) {
           file << "# a long comment.. \n";
         }
       }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path_);
    c.make(path_);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(zvk_live::LoadSettings(path_), zvk_host::InputError);
    EXPECT_THROW(zvk_live::SaveSetting(path_, {ParamReferenceGainDb, 3}), zvk_host::InputError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
}

// Mean lift over the last two of four seconds: speech at the typical level,
// pink noise at `noiseDbfs` as the reference.
float LiftFor(double noiseDbfs, std::int32_t referenceGainDb) {
  std::vector<float> demo = zvk_host::SynthesizeDemo();
  const std::size_t frames = 4 * 48000;
  std::vector<float> speech(frames);
  double sum = 0.0;
  for (std::size_t k = 0; k < frames; ++k) {
    speech[k] = demo[2 * k + 1];
    sum += static_cast<double>(speech[k]) * speech[k];
  }
  float scale = static_cast<float>(std::pow(10.0, zvk_host::kTypicalSpeechDbfs / 20.0) /
                                   std::sqrt(sum / frames));
  for (float& s : speech) s *= scale;
  std::vector<float> noise = zvk_live_test::PinkNoise(frames, noiseDbfs);
  zvk_live::StereoLeveller leveller(48000);
  zvk_live::ControlQueue controls;
  controls.Push({ParamReferenceGainDb, referenceGainDb});
  std::vector<float> left(256), right(256);
  double lift = 0.0;
  int count = 0;
  for (std::size_t first = 0; first + 256 <= frames; first += 256) {
    leveller.Process(controls, noise.data() + first, speech.data() + first, speech.data() + first,
                     left.data(), right.data(), 256);
    if (first >= frames / 2) {
      lift += leveller.Reading().liftDb;
      ++count;
    }
  }
  return static_cast<float>(lift / count);
}

TEST(Calibration, ChosenGainPutsTheOnsetWhereAsked) {
  // Onsets that need a cut, no gain, the engine's own gain and the part
  // past 24 dB that the module applies on the signal.
  for (double onset : {-12.0, -17.0, -35.0, -55.0}) {
    SCOPED_TRACE(onset);
    std::int32_t gain = zvk_host::ReferenceGainForOnset(onset);
    EXPECT_EQ(gain,
              static_cast<std::int32_t>(std::lround(zvk_host::kOnsetAtUnityGainDbfs - onset)));
    EXPECT_LT(LiftFor(onset - 3.0, gain), 0.5f);
    float atOnset = LiftFor(onset, gain);
    EXPECT_GT(atOnset, zvk_host::kOnsetLiftDb - 0.7);
    EXPECT_LT(atOnset, zvk_host::kOnsetLiftDb + 0.7);
    // Above the onset the lift grows a dB per dB.
    EXPECT_NEAR(LiftFor(onset + 6.0, gain), atOnset + 6.0f, 1.0f);
  }
  // Beyond the control's range the gain stops at its ends.
  EXPECT_EQ(zvk_host::ReferenceGainForOnset(-100.0), 48);
  EXPECT_EQ(zvk_host::ReferenceGainForOnset(200.0), -96);
}

TEST(Calibration, LevelOfKnownSignals) {
  std::vector<float> noise = zvk_live_test::PinkNoise(48000, -37.0);
  EXPECT_NEAR(zvk_host::LevelDbfs(noise.data(), noise.size()), -37.0, 1e-6);
  std::vector<float> silence(480, 0.0f);
  EXPECT_EQ(zvk_host::LevelDbfs(silence.data(), silence.size()), -200.0);
}

}  // namespace
