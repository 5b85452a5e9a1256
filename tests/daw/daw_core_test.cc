// The DAW plugins' core in-process: the processor against the module driven
// directly through its exports, bypass and presets as control values,
// reset and state, the state format's refusals, value text both ways, and
// no allocation in Process or Reset (tests/support/counting_allocator).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "interface/exports.h"
#include "plugins/daw/daw_processor.h"
#include "tests/daw/module_reference.h"
#include "tests/support/counting_allocator.h"

namespace {

using zvk_daw::ControlValues;
using zvk_daw::DawProcessor;
using zvk_daw::kDawParameters;
using zvk_daw::PluginVariant;

// An integer here, so kRate * 3 is a frame count: 144000 frames, three seconds.
constexpr std::uint32_t kRate = 48000;

// Fixes the rate, so the tests give only a length.
struct Signal : daw_test::Signal {
  explicit Signal(std::size_t frames) : daw_test::Signal(frames, kRate) {}
};

std::vector<std::uint32_t> Blocks(std::initializer_list<std::uint32_t> pattern,
                                  std::size_t frames) {
  return daw_test::Blocks(pattern, frames);
}

// Continues from whatever state the processor is in; it neither resets nor sets controls. The
// result has one sample for each frame after from, and frames that no block reaches stay zero:
// blocks for 4800 frames of a 96000-frame signal leave the last 91200 at zero. from must not
// exceed the signal's length, or the unsigned subtraction wraps.
std::vector<float> RunProcessor(DawProcessor& processor, const Signal& s,
                                const std::vector<std::uint32_t>& blocks, std::size_t from = 0) {
  std::vector<float> out(s.main.size() - from);
  std::size_t at = from;
  for (std::uint32_t count : blocks) {
    // Looks only at where a block starts. A block that starts inside the signal must also end
    // inside it, so the list has to be made for the frames left after from.
    if (at >= s.main.size()) break;
    processor.Process(s.main.data() + at, s.sidechain.data() + at, out.data() + at - from, count);
    at += count;
  }
  return out;
}

// Turns the variant into the flag RunModule takes: true for the sidechain plugin, false for the
// mono one.
std::vector<float> RunModule(PluginVariant variant, const ControlValues& controls, const Signal& s,
                             const std::vector<std::uint32_t>& blocks) {
  return daw_test::RunModule(variant == PluginVariant::Sidechain, kRate, controls, s, blocks);
}

void ExpectSameBits(const std::vector<float>& a, const std::vector<float>& b) {
  ASSERT_EQ(a.size(), b.size());
  // Compares bit patterns, so 0.0 and -0.0 differ and a NaN equals the same NaN. It stops at the
  // first difference and names its frame; the fatal assertion leaves this helper only, and the
  // calling test goes on.
  for (std::size_t k = 0; k < a.size(); ++k) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a[k]), std::bit_cast<std::uint32_t>(b[k]))
        << "frame " << k;
  }
}

TEST(DawProcessor, OutputIsTheModulesForDefaultsPresetsAndBypass) {
  const Signal signal(kRate * 3);
  // Block ends fall at 480, 481, 4577, 4654, 4718 and 5718, so a one-frame block and a long one
  // follow each other with the engine already running.
  const auto blocks = Blocks({480, 1, 4096, 77, 64, 1000}, signal.main.size());
  // These are held values, as the module takes them: engine-enable 0 is what a host's bypass of 1
  // must become.
  ControlValues bypassed = zvk_daw::DefaultControlValues();
  bypassed[ParamEngineEnable] = 0;
  bypassed[ParamBypassGainDb] = -6;
  for (PluginVariant variant : {PluginVariant::Sidechain, PluginVariant::Mono}) {
    for (std::uint32_t preset = 0; preset < zvk_daw::FactoryPresets().size(); ++preset) {
      SCOPED_TRACE(std::string(zvk_daw::FactoryPresets()[preset].name));
      auto processor = DawProcessor::Create(variant, kRate);
      ASSERT_TRUE(processor->LoadPreset(preset));
      // The module gets the preset's values straight from the table, so this also shows that
      // LoadPreset applied all of them that affect the sound.
      ExpectSameBits(RunProcessor(*processor, signal, blocks),
                     RunModule(variant, zvk_daw::FactoryPresets()[preset].values, signal, blocks));
    }
    // The host's bypass is the module's engine-enable turned over.
    auto processor = DawProcessor::Create(variant, kRate);
    processor->SetParameter(ParamEngineEnable, 1.0f);
    processor->SetParameter(ParamBypassGainDb, -6.0f);
    // Only the switch is turned over on the way in: 1 is held as 0, while the gain of -6 is held
    // as given.
    EXPECT_EQ(processor->Controls(), bypassed);
    ExpectSameBits(RunProcessor(*processor, signal, blocks),
                   RunModule(variant, bypassed, signal, blocks));
  }
}

TEST(DawProcessor, InPlaceBuffersGiveTheSameOutput) {
  const Signal signal(kRate);
  const auto blocks = Blocks({333, 64}, signal.main.size());
  for (PluginVariant variant : {PluginVariant::Sidechain, PluginVariant::Mono}) {
    auto reference = DawProcessor::Create(variant, kRate);
    // The reference output is made with separate input and output buffers.
    const std::vector<float> expected = RunProcessor(*reference, signal, blocks);
    for (bool overMain : {true, false}) {
      if (variant == PluginVariant::Mono && !overMain) continue;
      auto processor = DawProcessor::Create(variant, kRate);
      // A fresh copy for each run, because processing writes over one of its two channels.
      Signal shared = signal;
      std::size_t at = 0;
      for (std::uint32_t count : blocks) {
        // The output pointer equals one of the input pointers for the block. Frames before at
        // already hold output, and those from at on are still input, so each block reads its
        // original samples.
        float* buffer = (overMain ? shared.main.data() : shared.sidechain.data()) + at;
        processor->Process(shared.main.data() + at, shared.sidechain.data() + at, buffer, count);
        at += count;
      }
      ExpectSameBits(overMain ? shared.main : shared.sidechain, expected);
    }
  }
}

TEST(DawProcessor, ResetAndARestoredStateContinueLikeAFreshInstance) {
  const Signal signal(kRate * 2);
  const auto blocks = Blocks({256}, signal.main.size());
  auto first = DawProcessor::Create(PluginVariant::Sidechain, kRate);
  first->SetParameter(ParamSensitivityPercent, 95.0f);
  first->SetParameter(ParamReferenceGainDb, 30.0f);  // past the engine's 24 dB
  // Run only to move the engine's state away from its start; the output is dropped.
  RunProcessor(*first, signal, blocks);
  char state[zvk_daw::kStateCapacity];
  // Saved after two seconds of audio. The loaded copy must still match a fresh instance below, so
  // the state may carry the controls but must not bring back the engine's progress.
  const std::size_t size = first->SaveState(state, sizeof(state));
  ASSERT_GT(size, 0u);

  auto fresh = DawProcessor::Create(PluginVariant::Sidechain, kRate);
  // Controls and SetControls both work in held values, so nothing is converted. SetParameter takes
  // host values, and passing held ones there would turn bypass over.
  fresh->SetControls(first->Controls());
  const std::vector<float> expected = RunProcessor(*fresh, signal, blocks);

  // Reset has to clear the engine's progress but keep the controls, since the expected output was
  // made with the 95 and 30 set above.
  first->Reset();
  ExpectSameBits(RunProcessor(*first, signal, blocks), expected);
  auto restored = DawProcessor::Create(PluginVariant::Sidechain, kRate);
  ASSERT_TRUE(restored->LoadState({state, size}));
  ExpectSameBits(RunProcessor(*restored, signal, blocks), expected);
  // Activation at a new rate and back is fresh too.
  ASSERT_TRUE(first->Activate(44100));
  EXPECT_EQ(first->streamRate(), 44100u);
  ASSERT_TRUE(first->Activate(kRate));
  ExpectSameBits(RunProcessor(*first, signal, blocks), expected);
}

// A control at its default must sound as the same value set, whatever
// happened before: the module takes a set percentage p as p/100 + 0.001,
// not as its initial level, so a plugin that left a default control unset
// would run other values than one whose control had been moved and back.
TEST(DawProcessor, OutputDependsOnTheCurrentControlsAloneAfterAnyHistory) {
  const Signal signal(kRate * 2);
  const auto blocks = Blocks({480, 64}, signal.main.size());
  // Controls whose set value differs from the module's initial one.
  const std::pair<std::uint32_t, float> away[] = {{ParamSensitivityPercent, 40.0f},
                                                  {ParamCeilingPercent, 50.0f},
                                                  {ParamMixOffsetPercent, 30.0f},
                                                  {ParamReferenceDivisor, 5.0f}};
  // Leaves the controls as they were found. Called with whileBypassed the engine's state is
  // untouched too; without it the engine has run on other values, and the caller must Reset before
  // comparing.
  const auto moveAwayAndBack = [&](DawProcessor& processor, bool whileBypassed) {
    // A copy, because the calls below change the processor's own controls.
    const ControlValues current = processor.Controls();
    // A host value of 1 means bypass on.
    if (whileBypassed) processor.SetParameter(ParamEngineEnable, 1.0f);
    for (const auto& [id, value] : away) processor.SetParameter(id, value);
    // Bypassed, the engine's state does not move, so what follows must
    // equal a fresh instance's output.
    RunProcessor(processor, signal, Blocks({480}, 4800));
    // Puts back all the controls at once, engine-enable among them, which also ends the bypass.
    processor.SetControls(current);
  };
  for (PluginVariant variant : {PluginVariant::Sidechain, PluginVariant::Mono}) {
    for (int preset : {-1, 1}) {  // the defaults, and a preset with other values
      SCOPED_TRACE(std::string(variant == PluginVariant::Mono ? "mono" : "sidechain") +
                   (preset < 0 ? ", defaults" : ", preset"));
      // Each history starts from a new processor with the same controls, so only what is done to
      // it afterwards can differ.
      const auto make = [&] {
        auto processor = DawProcessor::Create(variant, kRate);
        if (preset >= 0) processor->LoadPreset(static_cast<std::uint32_t>(preset));
        return processor;
      };
      auto fresh = make();
      // Taken from the module and not from the fresh processor, so every history below is held to
      // the module's own output.
      const std::vector<float> expected = RunModule(variant, fresh->Controls(), signal, blocks);
      ExpectSameBits(RunProcessor(*fresh, signal, blocks), expected);

      auto moved = make();
      // No Reset follows: the audio went through in bypass, so the engine should still stand at
      // its start.
      moveAwayAndBack(*moved, true);
      ExpectSameBits(RunProcessor(*moved, signal, blocks), expected);

      // Saved after that history and loaded into a new instance.
      char state[zvk_daw::kStateCapacity];
      const std::size_t size = moved->SaveState(state, sizeof(state));
      auto reloaded = DawProcessor::Create(variant, kRate);
      // Moved off the saved value first, so that LoadState must write this control and cannot pass
      // by leaving a new instance as it was.
      reloaded->SetParameter(ParamSensitivityPercent, 10.0f);
      ASSERT_TRUE(reloaded->LoadState({state, size}));
      ExpectSameBits(RunProcessor(*reloaded, signal, blocks), expected);

      // Processed with other values, set back, then activated again.
      auto reactivated = make();
      moveAwayAndBack(*reactivated, false);
      // The engine did run on the other values here, so Reset must drop that progress while
      // keeping the controls just put back.
      reactivated->Reset();
      ExpectSameBits(RunProcessor(*reactivated, signal, blocks), expected);
    }
  }
}

TEST(DawState, EveryDamagedStateIsRefusedAndChangesNothing) {
  ControlValues saved = zvk_daw::DefaultControlValues();
  for (std::uint32_t i = 0; i < saved.size(); ++i) {
    // Even ids get their maximum and odd ids one less. The edits below search for the texts this
    // produces, such as ceiling-percent 99 and sensitivity-percent 100; if the fill changes they
    // are no longer found, and replace throws on the missing position.
    saved[i] = zvk_parameters::kParameters[i].maximum - static_cast<std::int32_t>(i % 2);
  }
  char buffer[zvk_daw::kStateCapacity];
  const std::size_t size = zvk_daw::WriteState(saved, buffer, sizeof(buffer));
  ASSERT_GT(size, 0u);
  // A copy, since the buffer is passed to WriteState again below.
  const std::string good(buffer, size);
  ControlValues read{};
  ASSERT_TRUE(zvk_daw::ReadState(good, &read));
  EXPECT_EQ(read, saved);
  // One byte too few gives 0 and not a shortened state.
  EXPECT_EQ(zvk_daw::WriteState(saved, buffer, size - 1), 0u);

  // An empty text, a changed number in the first line, a byte too many and a byte too few. The
  // first 15 characters cut off are exactly as long as the header text put in their place.
  std::vector<std::string> damaged = {
      "",
      "zvktech-state 2" + good.substr(15),
      good + "x",
      good.substr(0, good.size() - 1),
  };
  // Cuts at 0, 7, 14 and so on, which fall inside names and values as well as near line ends.
  for (std::size_t cut = 0; cut < good.size(); cut += 7) damaged.push_back(good.substr(0, cut));
  // A value past its range, two lines swapped, a value that is no integer.
  std::string outOfRange = good;
  // 18 is the length of the text being replaced. The line stays well formed, so only the range
  // check can refuse it.
  outOfRange.replace(outOfRange.find("ceiling-percent 99"), 18, "ceiling-percent 101");
  damaged.push_back(outOfRange);
  // Finds the starts of this line, the next and the one after it, so that the two can be swapped
  // whole.
  const std::size_t line = good.find("input-gain-db");
  const std::size_t next = good.find('\n', line) + 1;
  const std::size_t after = good.find('\n', next) + 1;
  // Every line is still valid by itself; only the order differs, so the order is part of the
  // format.
  damaged.push_back(good.substr(0, line) + good.substr(next, after - next) +
                    good.substr(line, next - line) + good.substr(after));
  std::string fraction = good;
  fraction.replace(fraction.find("sensitivity-percent 100"), 23, "sensitivity-percent 1.5");
  damaged.push_back(fraction);
  // A fixed seed, so each run tries the same bytes and a failure can be repeated. The unsigned
  // arithmetic wraps at 32 bits by definition.
  std::uint32_t state = 1;
  for (int i = 0; i < 200; ++i) {
    // Lengths run from 1 to 996 bytes in steps of 5.
    std::string random(1 + i * 5, '\0');
    // Takes the top eight bits, because the low bits of such a generator repeat after short
    // periods. The first byte is 60.
    for (char& c : random) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    // Even rounds are random throughout. Odd ones keep 40 good characters in front, so the refusal
    // has to come from further in than the first line.
    damaged.push_back(i % 2 == 0 ? random : good.substr(0, 40) + random);
  }

  auto processor = DawProcessor::Create(PluginVariant::Mono, kRate);
  // Differs from the 99 in the saved text, so a state that was applied only in part would show up
  // in Controls.
  processor->SetParameter(ParamCeilingPercent, 12.0f);
  const ControlValues before = processor->Controls();
  for (const std::string& text : damaged) {
    ControlValues untouched = saved;
    EXPECT_FALSE(zvk_daw::ReadState(text, &untouched)) << text;
    EXPECT_EQ(untouched, saved);
    EXPECT_FALSE(processor->LoadState(text));
    EXPECT_EQ(processor->Controls(), before);
  }
}

TEST(DawParameters, EveryControlValueSurvivesItsTextAndHostValuesAreClamped) {
  char text[64];
  for (std::uint32_t id = 0; id < zvk_daw::kControlCount; ++id) {
    const zvk_daw::DawParameter& p = kDawParameters[id];
    // Whole steps are exact in a float, so the loop meets every value up to the maximum and the
    // texts can be compared with ==.
    for (float v = p.minimum; v <= p.maximum; v += 1.0f) {
      ASSERT_TRUE(zvk_daw::ParameterText(id, v, text, sizeof(text)));
      // Starts at a value no control is expected to hold, so a call that reports success without
      // writing is caught.
      float back = -1000.0f;
      ASSERT_TRUE(zvk_daw::ParameterFromText(id, text, &back)) << text;
      EXPECT_EQ(back, v) << p.name << " " << text;
    }
    float value = 0.0f;
    EXPECT_FALSE(zvk_daw::ParameterFromText(id, "loud", &value)) << p.name;
    EXPECT_FALSE(zvk_daw::ParameterFromText(id, "", &value)) << p.name;
    // What a host may send: NaN, infinities, values past the range, fractions.
    EXPECT_EQ(zvk_daw::HeldValue(id, std::numeric_limits<float>::quiet_NaN()), p.defaultValue);
    EXPECT_EQ(zvk_daw::HeldValue(id, std::numeric_limits<float>::infinity()), p.maximum);
    EXPECT_EQ(zvk_daw::HeldValue(id, -std::numeric_limits<float>::infinity()), p.minimum);
    // Rounding and clamping must together end on the maximum: 100.4 is held as 100, for a control
    // that ends there.
    EXPECT_EQ(zvk_daw::HeldValue(id, p.maximum + 0.4f), p.maximum);
  }
  float value = 0.0f;
  // Leading spaces, a plus sign, a fraction and a space before the unit are accepted, and 42.4 is
  // rounded to 42.
  ASSERT_TRUE(zvk_daw::ParameterFromText(ParamSensitivityPercent, "  +42.4 %", &value));
  EXPECT_EQ(value, 42.0f);
  EXPECT_FALSE(zvk_daw::ParameterFromText(ParamSensitivityPercent, "42 dB", &value));
  // The count is one past the last id, so it names no parameter.
  EXPECT_FALSE(zvk_daw::ParameterFromText(zvk_daw::kParameterCount, "1", &value));
  ASSERT_TRUE(zvk_daw::ParameterText(zvk_daw::kMeterLiftDb, 3.25f, text, sizeof(text)));
  // Meters show one decimal. 3.25 is exact in binary, so it is a true tie and goes to the even
  // digit, 3.2.
  EXPECT_STREQ(text, "3.2 dB");
  // Four bytes would hold -96 and the terminator but not the unit; the call fails and does not cut
  // the text short.
  EXPECT_FALSE(zvk_daw::ParameterText(ParamInputGainDb, -96.0f, text, 4));  // no room
}

TEST(DawProcessor, MetersFollowTheEngineAndStayInRange) {
  const Signal signal(kRate * 2);
  auto processor = DawProcessor::Create(PluginVariant::Sidechain, kRate);
  // Before any audio the meter reads -1, apart from the values of 0 and up it has once the engine
  // has run.
  EXPECT_EQ(processor->Parameter(zvk_daw::kMeterGainState), -1.0f);
  float highestLift = 0.0f;
  for (std::size_t at = 0; at + 480 <= signal.main.size(); at += 480) {
    float out[480];
    processor->Process(signal.main.data() + at, signal.sidechain.data() + at, out, 480);
    // The meters' ids follow the controls', from kControlCount up to but not including
    // kParameterCount.
    for (std::uint32_t id = zvk_daw::kControlCount; id < zvk_daw::kParameterCount; ++id) {
      const float v = processor->Parameter(id);
      ASSERT_TRUE(v >= kDawParameters[id].minimum && v <= kDawParameters[id].maximum)
          << kDawParameters[id].name << " " << v;
    }
    highestLift = std::max(highestLift, processor->Parameter(zvk_daw::kMeterLiftDb));
  }
  EXPECT_GE(processor->Parameter(zvk_daw::kMeterGainState), 0.0f);
  EXPECT_GT(highestLift, 1.0f);  // the loud hum lifts the tone
  // Without the detector the mix is the fixed one.
  processor->SetParameter(ParamDetectorEnable, 0.0f);
  processor->SetParameter(ParamFixedMixPercent, 50.0f);
  // The meters follow every 10 ms of audio (480 frames here), not every
  // block: short blocks add up to it.
  float out[480];
  const float mixBefore = processor->Parameter(zvk_daw::kMeterMixPercent);
  // The mix must be near zero at this point, or the step to 50 below would prove nothing.
  EXPECT_LT(mixBefore, 1.0f);
  // The loop above ended on a whole number of 480-frame periods, so 479 frames stop just short of
  // the next update and the single frame after them completes it.
  processor->Process(signal.main.data(), signal.sidechain.data(), out, 479);
  EXPECT_EQ(processor->Parameter(zvk_daw::kMeterMixPercent), mixBefore);
  processor->Process(signal.main.data(), signal.sidechain.data(), out, 1);
  // By the offset described earlier a set 50 % is 0.501 in the module, hence a tolerance and not
  // an exact match.
  EXPECT_NEAR(processor->Parameter(zvk_daw::kMeterMixPercent), 50.0f, 0.5f);
  // Bypassed, the engine runs no curves: no lift, no mix.
  processor->SetParameter(ParamEngineEnable, 1.0f);
  // A full period, so the meters are due to update with the bypass in force.
  processor->Process(signal.main.data(), signal.sidechain.data(), out, 480);
  EXPECT_EQ(processor->Parameter(zvk_daw::kMeterLiftDb), 0.0f);
  EXPECT_EQ(processor->Parameter(zvk_daw::kMeterMixPercent), 0.0f);
}

TEST(DawProcessor, ProcessAndResetAllocateNothingAtAnyBlockLength) {
  const Signal signal(40000);
  const auto blocks = Blocks({1, 2, 63, 64, 65, 480, 4095, 16384, 10000}, signal.main.size());
  for (PluginVariant variant : {PluginVariant::Sidechain, PluginVariant::Mono}) {
    auto processor = DawProcessor::Create(variant, 44100);
    std::vector<float> out(signal.main.size());
    // Taken after the processor and the output buffer exist, so that only the loop's calls are
    // counted.
    const long before = zvk_test::AllocationCount();
    std::size_t at = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      // Both controls move at every block, so setting them is measured too. The values stay within
      // 0 to 99 and 0 to 47: at b = 8 they are 4 and 8.
      processor->SetParameter(ParamSensitivityPercent, static_cast<float>(b * 13 % 100));
      processor->SetParameter(ParamReferenceGainDb, static_cast<float>(b * 7 % 48));
      // Reset falls before the 65-frame block, with the engine already running, and lies inside
      // the counted stretch.
      if (b == 4) processor->Reset();
      processor->Process(signal.main.data() + at, signal.sidechain.data() + at, out.data() + at,
                         blocks[b]);
      at += blocks[b];
    }
    EXPECT_EQ(zvk_test::AllocationCount() - before, 0);
    for (float sample : out) ASSERT_TRUE(std::isfinite(sample));
  }
}

}  // namespace
