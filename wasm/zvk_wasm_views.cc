// What a page shows beside the sound: the engine's curves and band gains
// after a buffer, and the controls it offers (the parameter table and the
// factory presets) as JSON, so that the page holds no copy of either.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/inspect.h"
#include "host/demo_signal.h"
#include "host/presets.h"
#include "interface/parameter_table.h"

namespace {

// Layout of zvk_inspect's floats.
constexpr int kValid = 0, kGainCurve = 1, kMixCurve = 2, kGainState = 3, kBands = 4;
constexpr int kInspectFloats = kBands + 7;

void Quote(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

std::string Describe() {
  std::string out = "{\"inspectFloats\":" + std::to_string(kInspectFloats) + ",\"parameters\":[";
  for (const zvk_parameters::Descriptor& d : zvk_parameters::kParameters) {
    if (d.id != 0) out += ',';
    out += "{\"id\":" + std::to_string(d.id) + ",\"name\":";
    Quote(out, d.name);
    out += ",\"label\":";
    Quote(out, d.label);
    out += ",\"unit\":";
    Quote(out, d.unit);
    out += ",\"default\":" + std::to_string(d.defaultValue) +
           ",\"minimum\":" + std::to_string(d.minimum) +
           ",\"maximum\":" + std::to_string(d.maximum) +
           ",\"engine\":" + (d.id < kEngineParameterCount ? "true" : "false") + ",\"effect\":";
    Quote(out, d.effect);
    out += '}';
  }
  out += "],\"presets\":[";
  for (const zvk_host::Preset& preset : zvk_host::kPresets) {
    if (&preset != &zvk_host::kPresets.front()) out += ',';
    out += "{\"key\":";
    Quote(out, preset.key);
    out += ",\"name\":";
    Quote(out, preset.name);
    out += ",\"description\":";
    Quote(out, preset.description);
    out += ",\"values\":[";
    for (std::size_t i = 0; i < preset.values.size(); ++i) {
      if (i != 0) out += ',';
      out += std::to_string(preset.values[i]);
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

}  // namespace

extern "C" {

// The controls as JSON: {"parameters":[...], "presets":[...]}; built once.
__attribute__((used, visibility("default"))) const char* zvk_describe() {
  static const std::string text = Describe();
  return text.c_str();
}

// After a Process call of `lastFrames` frames, writes kInspectFloats floats
// to `out`: curves valid (1 or 0), the gain curve's and the mix curve's
// means over the last block, the gain state (-1 unknown), and the seven
// bands' applied gains. False when `tech` is not an instance of the module.
__attribute__((used, visibility("default"))) bool zvk_inspect(IZVKTechWrapper* tech,
                                                              std::uint32_t lastFrames,
                                                              float* out) {
  ZVKEngineSnapshot snapshot{};
  if (!ZVKInspectEngine(tech, false, lastFrames, &snapshot)) return false;
  out[kValid] = snapshot.curvesValid ? 1.0f : 0.0f;
  out[kGainCurve] = snapshot.gainCurveMean;
  out[kMixCurve] = snapshot.mixCurveMean;
  out[kGainState] = static_cast<float>(snapshot.gainState);
  for (int band = 0; band < 7; ++band) out[kBands + band] = snapshot.appliedBandGain[band];
  return true;
}

// zvk-process's demo stream, interleaved (channel 0 the rumble, channel 1
// the speech-like primary) at kDemoRate: built on the first call and kept.
__attribute__((used, visibility("default"))) std::uint32_t zvk_demo_frames() {
  return static_cast<std::uint32_t>(zvk_host::kDemoRate) * zvk_host::kDemoSeconds;
}

__attribute__((used, visibility("default"))) const float* zvk_demo() {
  static const std::vector<float> stream = zvk_host::SynthesizeDemo();
  return stream.data();
}
}
