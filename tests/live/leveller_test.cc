// The live leveller against the module driven directly: the programme comes
// out as the module's stereo mode makes it against the reference, whatever
// the quantum, equal channels as its linked stream, the balance kept, and
// nothing is allocated once it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/demo_signal.h"
#include "host/module_host.h"
#include "host/parameter_setting.h"
#include "host/presets.h"
#include "interface/parameter_table.h"
#include "tests/live/pink_noise.h"
#include "tests/support/counting_allocator.h"
#include "tools/live/reference_ring.h"
#include "tools/live/stereo_leveller.h"

namespace {

using zvk_live::ControlQueue;
using zvk_live::StereoLeveller;

constexpr std::uint32_t kRate = 48000;

struct Programme {
  std::vector<float> left, right, reference;
};

// Four seconds of the demo's speech-like primary on the left, the same
// 6 dB down on the right, and pink noise loud enough to lift it.
Programme MakeProgramme() {
  std::vector<float> demo = zvk_host::SynthesizeDemo();
  Programme p;
  std::size_t frames = 4 * kRate;
  for (std::size_t k = 0; k < frames; ++k) {
    p.left.push_back(demo[2 * k + 1]);
    p.right.push_back(0.5f * demo[2 * k + 1]);
  }
  p.reference = zvk_live_test::PinkNoise(frames, -20.0);
  return p;
}

// One channel through one module instance in one call per `quantum`, as a
// host with a two-channel stream does: channel 0 the reference.
std::vector<float> Direct(const std::vector<float>& programme, const std::vector<float>& reference,
                          std::uint32_t quantum, std::int32_t referenceGainDb) {
  zvk_host::ModuleHost host;
  EXPECT_TRUE(host.Initialize(kRate, 2));
  EXPECT_TRUE(host.Set(ParamReferenceGainDb, referenceGainDb));
  std::vector<float> out(programme.size());
  std::vector<float> in(2 * quantum), processed(2 * quantum);
  for (std::size_t first = 0; first < programme.size(); first += quantum) {
    std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::size_t>(quantum, programme.size() - first));
    for (std::uint32_t k = 0; k < n; ++k) {
      in[2 * k] = reference[first + k];
      in[2 * k + 1] = programme[first + k];
    }
    host.instance()->Process(in.data(), n, processed.data());
    for (std::uint32_t k = 0; k < n; ++k) out[first + k] = processed[2 * k];
  }
  return out;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  }
  return true;
}

// The module's stereo mode fed directly, one call per `quantum`.
std::vector<float> DirectStereo(const Programme& p, std::uint32_t quantum,
                                std::int32_t referenceGainDb, std::vector<float>* right) {
  zvk_host::ModuleHost host;
  EXPECT_TRUE(host.Initialize(kRate, 2));
  EXPECT_TRUE(host.Set(ParamReferenceGainDb, referenceGainDb));
  std::vector<float> left(p.left.size());
  right->assign(p.left.size(), 0.0f);
  for (std::size_t first = 0; first < p.left.size(); first += quantum) {
    auto n = static_cast<std::uint32_t>(std::min<std::size_t>(quantum, p.left.size() - first));
    EXPECT_TRUE(host.ProcessStereo({{p.left.data() + first, p.right.data() + first},
                                    {p.reference.data() + first, nullptr},
                                    {left.data() + first, right->data() + first}},
                                   n));
  }
  return left;
}

// The leveller over `p` in quanta of `quantum`, with the settings.
void RunLeveller(StereoLeveller& leveller, ControlQueue& controls, const Programme& p,
                 std::uint32_t quantum, std::vector<float>& left, std::vector<float>& right) {
  left.assign(p.left.size(), 0.0f);
  right.assign(p.left.size(), 0.0f);
  for (std::size_t first = 0; first < p.left.size(); first += quantum) {
    auto n = static_cast<std::uint32_t>(std::min<std::size_t>(quantum, p.left.size() - first));
    leveller.Process(controls, p.reference.data() + first, p.left.data() + first,
                     p.right.data() + first, left.data() + first, right.data() + first, n);
  }
}

TEST(StereoLeveller, IsTheModulesStereoModeAtAnyQuantum) {
  Programme p = MakeProgramme();
  for (std::uint32_t quantum : {64u, 100u, 256u, 333u, 1024u}) {
    SCOPED_TRACE(quantum);
    StereoLeveller leveller(kRate);
    ControlQueue controls;
    ASSERT_TRUE(controls.Push({ParamReferenceGainDb, 30}));
    std::vector<float> left, right, directRight;
    RunLeveller(leveller, controls, p, quantum, left, right);
    EXPECT_TRUE(SameBits(left, DirectStereo(p, quantum, 30, &directRight)));
    EXPECT_TRUE(SameBits(right, directRight));
    // The noise lifts the programme: the test is not comparing two bypasses.
    EXPECT_GT(leveller.Reading().liftDb, 6.0f);
  }
}

// Equal channels are the module's own linked stream on each channel: the
// stereo mode is the same engine.
TEST(StereoLeveller, EqualChannelsAreTheLinkedStreamOnEach) {
  Programme p = MakeProgramme();
  p.right = p.left;
  StereoLeveller leveller(kRate);
  ControlQueue controls;
  ASSERT_TRUE(controls.Push({ParamReferenceGainDb, 30}));
  std::vector<float> left, right;
  RunLeveller(leveller, controls, p, 256, left, right);
  const std::vector<float> linked = Direct(p.left, p.reference, 256, 30);
  EXPECT_TRUE(SameBits(left, linked));
  EXPECT_TRUE(SameBits(right, linked));
}

// The image holds: the right channel at half the left's level gets the
// left's gains, so with the module's per-channel limiter off it comes out
// at half the left (but for the recursive filters' flush of values below
// 1e-15, which rounds the two channels apart far below -180 dBFS), while
// the noise lifts both by more than 6 dB. Two instances, one per channel,
// would lift the quieter channel more.
TEST(StereoLeveller, OneSetOfGainsKeepsTheBalance) {
  Programme p = MakeProgramme();
  StereoLeveller leveller(kRate);
  ControlQueue controls;
  ASSERT_TRUE(controls.Push({ParamReferenceGainDb, 30}));
  ASSERT_TRUE(controls.Push({ParamLimiterEnable, 0}));
  std::vector<float> left, right;
  RunLeveller(leveller, controls, p, 333, left, right);
  double worst = 0.0, energyLeft = 0.0, energyRight = 0.0;
  for (std::size_t k = 0; k < left.size(); ++k) {
    worst = std::max(worst, static_cast<double>(std::fabs(right[k] - 0.5f * left[k])));
    energyLeft += static_cast<double>(left[k]) * left[k];
    energyRight += static_cast<double>(right[k]) * right[k];
  }
  EXPECT_LT(worst, 1e-9);
  EXPECT_NEAR(10.0 * std::log10(energyLeft / energyRight), 20.0 * std::log10(2.0), 1e-6);
  EXPECT_GT(leveller.Reading().liftDb, 6.0f);
}

TEST(StereoLeveller, SilentReferenceIsTheMonoPath) {
  Programme p = MakeProgramme();
  std::vector<float> silence(p.left.size(), 0.0f);
  StereoLeveller leveller(kRate);
  ControlQueue controls;
  controls.Push({ParamReferenceGainDb, 40});  // a gain on silence is still silence
  std::vector<float> left(p.left.size()), right(p.left.size());
  for (std::size_t first = 0; first < p.left.size(); first += 1024) {
    std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::size_t>(1024, p.left.size() - first));
    leveller.Process(controls, silence.data() + first, p.left.data() + first,
                     p.right.data() + first, left.data() + first, right.data() + first, n);
  }
  zvk_host::ModuleHost mono;
  ASSERT_TRUE(mono.Initialize(kRate, 1));
  std::vector<float> in = p.left, expected(p.left.size());
  for (std::size_t first = 0; first < in.size(); first += 1024) {
    std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(1024, in.size() - first));
    mono.instance()->Process(in.data() + first, n, expected.data() + first);
  }
  EXPECT_TRUE(SameBits(left, expected));
  EXPECT_FALSE(SameBits(left, p.left));  // processed, not passed through
}

TEST(StereoLeveller, AllocatesNothingOnceBuilt) {
  Programme p = MakeProgramme();
  StereoLeveller leveller(kRate, zvk_host::LimiterSettings{});  // as zvk-live runs it
  ControlQueue controls;
  std::vector<float> left(8192), right(8192);
  long before = zvk_test::AllocationCount();
  std::size_t first = 0;
  // Quanta change while it runs, controls arrive, and the reference goes
  // from noise to silence.
  for (std::uint32_t quantum : {1024u, 32u, 64u, 1u, 333u, 8192u, 256u, 48u, 4096u}) {
    controls.Push({ParamSensitivityPercent, static_cast<std::int32_t>(quantum % 100)});
    if (first + quantum > p.left.size()) first = 0;
    leveller.Process(controls, p.reference.data() + first, p.left.data() + first,
                     p.right.data() + first, left.data(), right.data(), quantum);
    first += quantum;
  }
  EXPECT_EQ(zvk_test::AllocationCount() - before, 0);
}

TEST(ReferenceRing, JitterBufferAbsorbsUnevenPiecesAndGoesSilentWhenDry) {
  std::vector<float> ramp(1 << 16);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i + 1);
  // A source that delivers 10 ms pieces in real time, read a quantum a
  // cycle: after the start, every frame in order and none lost, whatever
  // the quantum.
  for (std::size_t quantum : {64u, 256u, 1024u}) {
    SCOPED_TRACE(quantum);
    zvk_live::ReferenceRing ring;
    std::vector<float> out(quantum);
    std::size_t written = 0, next = 0, lost = 0;
    for (std::size_t cycle = 1; cycle <= 40000 / quantum; ++cycle) {
      while (written + 480 <= cycle * quantum) {
        ring.Write(ramp.data() + written, 480);
        written += 480;
      }
      ring.Read(out.data(), quantum);
      for (float s : out) {
        if (s == 0.0f) {
          lost += next > 0;  // silence once it has started is a gap
        } else {
          ASSERT_EQ(s, static_cast<float>(next + 1));
          ++next;
        }
      }
    }
    EXPECT_EQ(lost, 0u);
    EXPECT_GT(next, written / 2);
    // The source stops: what is left comes out, then silence throughout.
    for (std::size_t cycle = 0; cycle < 2 * (quantum + 480) / quantum + 1; ++cycle) {
      ring.Read(out.data(), quantum);
    }
    for (float s : out) EXPECT_EQ(s, 0.0f);
  }
  // A backlog of many pieces (the reader stalled): the oldest go, down to
  // the start level of a quantum and a piece; the newest come in order.
  zvk_live::ReferenceRing ring;
  std::vector<float> out(256);
  for (std::size_t first = 0; first < 9600; first += 480) ring.Write(ramp.data() + first, 480);
  ring.Read(out.data(), 256);
  EXPECT_EQ(out[0], 9600.0f - (256 + 480) + 1);
  for (std::size_t k = 1; k < 256; ++k) EXPECT_EQ(out[k], out[0] + static_cast<float>(k));
}

}  // namespace

// The case that drove a sound card past full scale: speech peaking near
// full scale, calibrated high, loud room noise. With the limiter no sample
// leaves above its ceiling, for every preset and at the loudest settings;
// without it the same runs pass full scale, so the check is not idle.
TEST(StereoLeveller, ItsLimiterHoldsEveryPresetAndTheLoudestSettingsBelowTheCeiling) {
  Programme p = MakeProgramme();
  float peak = 0.0f;
  for (float s : p.left) peak = std::max(peak, std::fabs(s));
  const float toNearFullScale = 0.89f / peak;  // -1 dBFS
  for (std::size_t k = 0; k < p.left.size(); ++k) {
    p.left[k] *= toNearFullScale;
    p.right[k] = p.left[k];
  }
  p.reference = zvk_live_test::PinkNoise(p.left.size(), -25.0);
  const std::vector<std::vector<zvk_host::ParameterSetting>> extremes = {
      {{ParamReferenceGainDb, 28}},
      {{ParamReferenceGainDb, 48}, {ParamCeilingPercent, 100}, {ParamLimiterEnable, 0}},
  };
  for (const zvk_host::Preset& preset : zvk_host::kPresets) {
    for (const auto& extreme : extremes) {
      SCOPED_TRACE(std::string(preset.key) + ", reference gain " +
                   std::to_string(extreme[0].value));
      float peaks[2] = {};
      float ceiling = 0.0f;
      for (bool limited : {false, true}) {
        StereoLeveller leveller(
            kRate, limited ? std::optional(zvk_host::LimiterSettings{}) : std::nullopt);
        ControlQueue controls;
        for (auto setting : zvk_host::PresetSettings(std::string(preset.key))) {
          ASSERT_TRUE(leveller.Apply({setting.id, setting.value}));
        }
        for (auto setting : extreme) ASSERT_TRUE(leveller.Apply({setting.id, setting.value}));
        std::vector<float> left(p.left.size()), right(p.left.size());
        for (std::size_t first = 0; first < p.left.size(); first += 256) {
          auto n = static_cast<std::uint32_t>(std::min<std::size_t>(256, p.left.size() - first));
          leveller.Process(controls, p.reference.data() + first, p.left.data() + first,
                           p.right.data() + first, left.data() + first, right.data() + first, n);
        }
        for (std::size_t k = 0; k < left.size(); ++k) {
          peaks[limited] = std::max({peaks[limited], std::fabs(left[k]), std::fabs(right[k])});
        }
        if (limited) ceiling = leveller.limiter()->ceiling();
      }
      EXPECT_LE(peaks[1], ceiling);
      if (preset.key != "levelling") {
        EXPECT_GT(peaks[0], 1.0f);
      }
    }
  }
}
