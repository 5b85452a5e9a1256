// The demo: its signal is what it claims to be, and --demo writes input,
// output and trace and shows the module at work.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/demo_signal.h"
#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"
#include "tools/process/host_layer.h"

namespace zvk_test {
namespace {

using zvk_process::kDemoRate;

double RmsDb(const std::vector<float>& interleaved, int channel, double from, double to) {
  auto first = static_cast<std::size_t>(from * kDemoRate);
  auto last = static_cast<std::size_t>(to * kDemoRate);
  double sum = 0;
  for (std::size_t k = first; k < last; ++k) {
    double x = interleaved[2 * k + channel];
    sum += x * x;
  }
  return 10 * std::log10(sum / static_cast<double>(last - first));
}

// Fourth-order Butterworth high-pass at 250 Hz (two bilinear sections).
std::vector<double> HighPass250(const std::vector<float>& interleaved, int channel) {
  const double pi = 3.14159265358979323846;
  const double k = std::tan(pi * 250.0 / kDemoRate);
  std::vector<double> x(interleaved.size() / 2);
  for (std::size_t n = 0; n < x.size(); ++n) x[n] = interleaved[2 * n + channel];
  for (double q : {0.54119610, 1.30656296}) {
    double norm = 1 / (1 + k / q + k * k);
    double b0 = norm, b1 = -2 * norm, b2 = norm;
    double a1 = 2 * (k * k - 1) * norm, a2 = (1 - k / q + k * k) * norm;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : x) {
      double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = v;
      y2 = y1;
      y1 = y;
      v = y;
    }
  }
  return x;
}

TEST(DemoSignal, RumbleSitsBelow250HzAndRisesAndFalls) {
  const std::vector<float> demo = zvk_process::SynthesizeDemo();
  ASSERT_EQ(demo.size(), 2u * kDemoRate * zvk_process::kDemoSeconds);
  EXPECT_EQ(demo, zvk_process::SynthesizeDemo()) << "the demo must be deterministic";

  // The reference low-pass lets the rumble through: under 1 % of its
  // energy lies above 250 Hz.
  std::vector<double> high = HighPass250(demo, 0);
  double total = 0, above = 0;
  for (std::size_t n = 0; n < high.size(); ++n) {
    total += static_cast<double>(demo[2 * n]) * demo[2 * n];
    above += high[n] * high[n];
  }
  EXPECT_LT(above / total, 0.01);

  // Quiet, loud, quiet again, a second swell.
  double quiet = RmsDb(demo, 0, 0.0, 2.0);
  double loud = RmsDb(demo, 0, 7.5, 9.5);
  double dip = RmsDb(demo, 0, 13.0, 15.0);
  double swell = RmsDb(demo, 0, 16.5, 17.5);
  EXPECT_NEAR(loud, -13.0, 1.0);
  EXPECT_GT(loud - quiet, 40.0);
  EXPECT_GT(loud - dip, 25.0);
  EXPECT_GT(swell - dip, 20.0);

  // The primary talks throughout, with pauses, well inside full scale.
  double peak = 0;
  for (std::size_t n = 0; n < demo.size() / 2; ++n) {
    peak = std::max(peak, static_cast<double>(std::fabs(demo[2 * n + 1])));
  }
  EXPECT_NEAR(peak, 0.35, 1e-6);
  for (double t = 1.0; t < 18.0; t += 4.0) EXPECT_GT(RmsDb(demo, 1, t, t + 2.0), -40.0) << t;
}

TEST(Demo, WritesInputOutputAndTraceAndTheGainFollowsTheRumble) {
  ScratchDir dir;
  const std::string demoDir = dir.File("demo");
  ToolResult run = RunProcessTool({"--demo", demoDir, "--no-plots"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.err.find("960000 frames (20.000 s)"), std::string::npos) << run.err;

  ReadBack input = ReadWav(demoDir + "/demo-input.wav");
  EXPECT_EQ(input.channels, 2);
  EXPECT_EQ(input.rate, kDemoRate);
  EXPECT_EQ(input.samples, zvk_process::SynthesizeDemo());
  ReadBack output = ReadWav(demoDir + "/demo-output.wav");
  ASSERT_EQ(output.samples.size(), input.samples.size());
  EXPECT_EQ(output.samples, ProcessDirectly(input.samples, 2, kDemoRate, 480));

  // The module lifts the primary while the rumble is loud: the gain curve
  // averaged over the loud stretch exceeds that of the quiet start.
  std::ifstream trace(demoDir + "/demo-trace.csv");
  std::string line;
  std::getline(trace, line);
  double quietSum = 0, loudSum = 0;
  int quietCount = 0, loudCount = 0;
  while (std::getline(trace, line)) {
    std::vector<std::string> f;
    std::istringstream split(line);
    std::string field;
    while (std::getline(split, field, ',')) f.push_back(field);
    double t = std::stod(f[0]);
    double gain = std::stod(f[6]);
    if (t >= 0.5 && t < 2.0) {
      quietSum += gain;
      ++quietCount;
    } else if (t >= 8.0 && t < 10.0) {
      loudSum += gain;
      ++loudCount;
    }
  }
  ASSERT_GT(quietCount, 0);
  ASSERT_GT(loudCount, 0);
  EXPECT_GT(loudSum / loudCount, 1.5 * (quietSum / quietCount));
}

}  // namespace
}  // namespace zvk_test
