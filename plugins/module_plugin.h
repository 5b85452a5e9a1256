// One plugin instance of either format: owns one module instance, created
// and driven through the two exports and the interface slots only, and
// turns the host's port buffers into Process calls.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "adapter/inspect.h"
#include "interface/tech_wrapper_interface.h"
#include "plugins/control_ports.h"
#include "plugins/plugin_variant.h"

namespace zvk_plugins {

// The most frames handed to the module in one Process call. A multiple of
// the engine's 64-frame block, so that cutting a longer run into calls of
// this length leaves every block boundary where one call would put it:
// the output does not depend on this number. The module's own buffer is
// sized for it once at Create and never has to grow in a later call.
inline constexpr std::uint32_t kChunkFrames = 4096;

// The host's rate as the module's Initialize takes it: rounded, clamped to
// 32 bits.
std::uint32_t StreamRate(double hostRate);

class ModulePlugin {
 public:
  // Null when the module gives no instance or memory runs out. Allocates
  // everything run() will need and leaves the instance activated.
  static std::unique_ptr<ModulePlugin> Create(const PluginInfo& plugin, double hostRate);
  ~ModulePlugin();
  ModulePlugin(const ModulePlugin&) = delete;
  ModulePlugin& operator=(const ModulePlugin&) = delete;

  void ConnectPort(std::uint32_t port, void* data);
  // Returns to a freshly initialised state and sets every control from its
  // port (the default for an unconnected one), so that the output depends
  // on the ports' current values alone, never on what they were before.
  // Allocates nothing once the instance exists: a host may call it from
  // its audio thread.
  void Activate();
  // Real-time safe: no allocation, no lock but the instance's, no I/O.
  // `controlsMayHaveChanged` false skips reading the control ports, for a
  // caller that knows none has changed since the last Run or Activate.
  void Run(std::size_t frames, bool controlsMayHaveChanged = true);
  // The engine after the last Run, for meters; false before any.
  bool Inspect(ZVKEngineSnapshot* snapshot) const;

  std::uint32_t streamRate() const { return rate_; }

 private:
  ModulePlugin(const PluginInfo& plugin, std::uint32_t rate, IZVKTechWrapper* instance);
  void SizeModuleBuffer();
  // The value control `i` reads: its port's, or not a number (the
  // default) while none is connected.
  float PortValue(std::uint32_t i) const;
  // Sets the controls whose ports changed since they were last read.
  void ApplyControls();
  void RunStereo(std::size_t frames, bool controlsMayHaveChanged);

  const PluginInfo& plugin_;
  const std::uint32_t rate_;
  IZVKTechWrapper* const instance_;
  const float* reference_ = nullptr;
  const float* primary_ = nullptr;
  float* output_ = nullptr;
  // The stereo plugin's right channels.
  const float* secondReference_ = nullptr;
  const float* secondPrimary_ = nullptr;
  float* secondOutput_ = nullptr;
  std::array<const float*, kControlCount> controls_{};
  // Each port's value as last read, as bits (a port holding not a number
  // then equals itself): a block converts only what a host has changed.
  std::array<std::uint32_t, kControlCount> portBits_{};
  // The integer last set per control since Activate.
  std::array<std::int32_t, kControlCount> applied_{};
  // The frame count of the last Process call, 0 before any.
  std::uint32_t lastCallFrames_ = 0;
  // Reference and primary channel after channel, and the module's
  // interleaved output.
  std::unique_ptr<float[]> interleaved_;
  std::unique_ptr<float[]> processed_;
};

}  // namespace zvk_plugins
