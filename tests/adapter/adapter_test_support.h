// Shared pieces of the adapter tests: instance ownership, generated test
// streams, and a way to drive an instance's engine directly as a reference.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "adapter/corvel_lib.h"
#include "engine/engine_state.h"
#include "engine/pipeline.h"
#include "interface/parameter_table.h"

namespace adapter_test {

inline constexpr double kPi = std::numbers::pi;

inline constexpr std::uint32_t kRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};

struct InstanceRelease {
  void operator()(ZVKTechWrapperCorvel_Lib* instance) const { instance->DeleteInstance(1); }
};
using Instance = std::unique_ptr<ZVKTechWrapperCorvel_Lib, InstanceRelease>;

inline Instance MakeInstance() { return Instance(new ZVKTechWrapperCorvel_Lib); }

// The companion is owned by the instance and reachable only read-only; the
// tests talk to it through its interface as the owner does.
inline ZVKTechWrapperCorvel_Lib* CompanionOf(const ZVKTechWrapperCorvel_Lib& owner) {
  return const_cast<ZVKTechWrapperCorvel_Lib*>(owner.InspectCompanion());
}

// The channel layouts a host can ask for: channel count, parameter 15
// (planar input) and parameter 16 (independent channels).
struct Layout {
  const char* name;
  std::uint32_t channels;
  bool planar;
  bool independent;
};

inline constexpr Layout kLayouts[] = {
    {"mono", 1, false, false},
    {"linked", 2, false, false},
    {"independent", 2, false, true},
    {"planar linked", 2, true, false},
    {"planar independent", 2, true, true},
};
inline constexpr const Layout& kLinkedLayout = kLayouts[1];

// An instance initialised for the layout, with the reference gain raised so
// that the reference steers audibly.
inline Instance Configured(const Layout& layout, std::uint32_t rate, std::int32_t referenceGainDb) {
  Instance instance = MakeInstance();
  EXPECT_TRUE(instance->Initialize(rate, layout.channels, 1, false));
  EXPECT_TRUE(instance->SetParameter(ParamReferenceGainDb, referenceGainDb));
  EXPECT_TRUE(instance->SetParameter(ParamPlanarInput, layout.planar ? 1 : 0));
  EXPECT_TRUE(instance->SetParameter(ParamIndependentChannels, layout.independent ? 1 : 0));
  return instance;
}

inline std::int32_t Read(ZVKTechWrapperCorvel_Lib& instance, std::uint32_t id) {
  std::int32_t value = 0x5A5A5A5A;
  EXPECT_TRUE(instance.GetParameter(id, &value)) << "id " << id;
  return value;
}

// A speech-like primary: two tones under a slow amplitude envelope, with a
// little deterministic noise.
inline float PrimarySample(std::uint32_t rate, std::uint32_t k, std::uint32_t& noise) {
  const double t = static_cast<double>(k) / rate;
  noise = noise * 1664525u + 1013904223u;
  const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
  const double envelope = 0.5 + 0.5 * std::sin(2.0 * kPi * 3.0 * t);
  const double tones =
      0.3 * std::sin(2.0 * kPi * 440.0 * t) + 0.15 * std::sin(2.0 * kPi * 1250.0 * t);
  return static_cast<float>(envelope * tones + hiss);
}

// A loud low rumble that steers the engine.
inline float ReferenceSample(std::uint32_t rate, std::uint32_t k) {
  const double t = static_cast<double>(k) / rate;
  return static_cast<float>(0.9 * std::sin(2.0 * kPi * 70.0 * t));
}

// Interleaved stream: the last channel is the primary, channel 0 of a
// two-channel stream the reference.
inline std::vector<float> MakeStream(std::uint32_t channels, std::uint32_t rate,
                                     std::uint32_t frames) {
  std::vector<float> stream(static_cast<std::size_t>(channels) * frames);
  std::uint32_t noise = 12345u;
  for (std::uint32_t k = 0; k < frames; ++k) {
    stream[k * channels + channels - 1] = PrimarySample(rate, k, noise);
    if (channels == 2) stream[k * channels] = ReferenceSample(rate, k);
  }
  return stream;
}

inline std::vector<float> Channel(const std::vector<float>& interleaved, std::uint32_t channels,
                                  std::uint32_t channel) {
  std::vector<float> out(interleaved.size() / channels);
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = interleaved[k * channels + channel];
  return out;
}

// Runs an instance's engine block by block, bypassing the adapter: the
// reference against which the adapter's channel handling is checked.
class DirectEngine {
 public:
  explicit DirectEngine(const ZVKTechWrapperCorvel_Lib& instance)
      : core(*instance.InspectWorkspace()->core) {}

  // primary is processed in place; reference is consumed (the engine may
  // write into it). Cut into blocks of at most 64 frames.
  void Run(float* primary, float* reference, std::uint32_t frames) {
    for (std::uint32_t first = 0; first < frames; first += zvk::kMaxBlockFrames) {
      const std::uint32_t count =
          frames - first < zvk::kMaxBlockFrames ? frames - first : zvk::kMaxBlockFrames;
      zvk::ProcessBlock(core, primary + first, reference + first, scratch,
                        static_cast<std::int32_t>(count));
    }
  }

  // The same against a reference that is silent in every block.
  void RunSilent(float* primary, std::uint32_t frames) {
    for (std::uint32_t first = 0; first < frames; first += zvk::kMaxBlockFrames) {
      const std::uint32_t count =
          frames - first < zvk::kMaxBlockFrames ? frames - first : zvk::kMaxBlockFrames;
      float silence[zvk::kMaxBlockFrames] = {};
      zvk::ProcessBlock(core, primary + first, silence, scratch, static_cast<std::int32_t>(count));
    }
  }

 private:
  zvk::EngineCore& core;
  float scratch[zvk::kScratchFloats] = {};
};

}  // namespace adapter_test
