// The processor every DAW plugin format wraps: one module instance driven
// through its exports and slots (plugins/module_plugin), the host's
// parameters of daw_parameters.h, the meters, the presets and the state.
//
// Threads: Create, Activate, SaveState, LoadState and LoadPreset belong to
// the host's main thread; Process, Reset and the parameter calls are
// real-time safe (no allocation, no lock but the module instance's, no
// I/O) and may run on the audio thread. Control values are atomics, so a
// main-thread LoadState and an audio-thread Process may overlap; a change
// takes effect at the start of the next Process call.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "plugins/daw/daw_parameters.h"
#include "plugins/daw/daw_state.h"
#include "plugins/daw/meter_channel.h"
#include "plugins/module_plugin.h"
#include "plugins/plugin_variant.h"

namespace zvk_daw {

using zvk_plugins::PluginVariant;

class DawProcessor {
 public:
  // Null when the module gives no instance or memory runs out; never throws.
  static std::unique_ptr<DawProcessor> Create(PluginVariant variant, double sampleRate);
  ~DawProcessor();
  DawProcessor(const DawProcessor&) = delete;
  DawProcessor& operator=(const DawProcessor&) = delete;

  PluginVariant variant() const { return variant_; }
  // Zero: the module adds no delay.
  static constexpr std::uint32_t kLatencyFrames = 0;

  // Main thread, not while Process runs: a fresh state at `sampleRate`,
  // controls kept. A new rate makes a new module instance; false (and the
  // old instance kept) when that fails.
  bool Activate(double sampleRate);
  // A fresh state at the same rate, controls kept. Real-time safe.
  void Reset();

  // Host values (daw_parameters.h); an id of a meter or out of range reads 0
  // and sets nothing. SetParameter stores HeldValue(value).
  float Parameter(std::uint32_t id) const;
  void SetParameter(std::uint32_t id, float value);

  // One host block. `sidechain` is ignored by the mono plugin; a null
  // sidechain of the sidechain plugin or a null main input gives silence.
  // Any buffer may be the same as another (in-place). Real-time safe at any
  // frame count.
  void Process(const float* main, const float* sidechain, float* output, std::uint32_t frames);
  // One host block of the stereo plugin: main and output left and right;
  // sidechain[0] null for none, sidechain[1] null for a mono one. Real-time
  // safe, any buffer may be another.
  void ProcessStereo(const float* const main[2], const float* const sidechain[2],
                     float* const output[2], std::uint32_t frames);

  // The controls as the module's integers, and back (bypass as
  // engine-enable, as the state and the presets hold them).
  ControlValues Controls() const;
  void SetControls(const ControlValues& values);

  // The state of all controls; returns its length (at most kStateCapacity),
  // 0 when `capacity` is too small.
  std::size_t SaveState(char* out, std::size_t capacity) const;
  // Refuses anything but a whole valid state, leaving the controls as they were.
  bool LoadState(std::string_view state);
  // False for an index past the factory presets.
  bool LoadPreset(std::uint32_t index);

  std::uint32_t streamRate() const;

  // The editor's meters, written by Process every meter interval; any
  // thread may read them without a lock.
  const MeterChannel& meterChannel() const { return meterChannel_; }

 private:
  DawProcessor(PluginVariant variant, std::unique_ptr<zvk_plugins::ModulePlugin> module);
  void UpdateMeters();
  // Whether a control had changed, which the module then reads.
  bool TakeChangedControls();
  void CountMeterFrames(std::uint32_t frames);
  // The reference's energy for its meter: one channel, or the mean of two.
  void AddReference(const float* first, const float* second, std::uint32_t frames);

  const PluginVariant variant_;
  std::unique_ptr<zvk_plugins::ModulePlugin> module_;
  std::array<std::atomic<float>, kControlCount> controls_;
  std::array<std::atomic<float>, kMeterCount> meters_;
  // Frames since the meters were last read from the engine: they follow it
  // every kMeterIntervalMs of audio, often enough for a display, so that
  // short host blocks do not pay for them every time.
  static constexpr std::uint32_t kMeterIntervalMs = 10;
  std::uint32_t meterIntervalFrames_ = 0;  // kMeterIntervalMs at the stream's rate
  std::uint32_t framesSinceMeters_ = 0;
  // The reference's sum of squares since the meters were last written.
  double referenceEnergy_ = 0.0;
  MeterChannel meterChannel_;
  // What the module's control ports read during Process, brought up to
  // date there when a control has changed since.
  std::array<float, kControlCount> moduleControls_{};
  std::atomic<bool> controlsChanged_{true};
};

}  // namespace zvk_daw
