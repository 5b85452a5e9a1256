// The LADSPA entry point: the same two plugins and ports as the LV2 bundle,
// for sox, GStreamer and PipeWire's LADSPA loader.
#include <ladspa.h>

#include <array>

#include "plugins/ladspa_ports.h"
#include "plugins/module_plugin.h"

namespace zvk_plugins {
namespace {

// The sidechain plugin has one audio port more than the mono one, so its count fits both; the mono
// plugin leaves the last entry of each array unused.
constexpr std::uint32_t kMaxPorts = PortCount(kSidechainPlugin);

// The descriptor with the arrays it points into.
struct LadspaPlugin {
  LADSPA_Descriptor descriptor;
  std::array<LADSPA_PortDescriptor, kMaxPorts> kinds;
  std::array<const char*, kMaxPorts> names;
  std::array<LADSPA_PortRangeHint, kMaxPorts> ranges;
};

ModulePlugin* FromHandle(LADSPA_Handle handle) { return static_cast<ModulePlugin*>(handle); }

// A template because each descriptor needs its own plain function pointer, with the plugin fixed
// at compile time. The host owns the released instance until Cleanup deletes it; when Create fails
// the handle is null, LADSPA's sign of failure.
template <const PluginInfo& kPlugin>
LADSPA_Handle Instantiate(const LADSPA_Descriptor*, unsigned long rate) {
  return ModulePlugin::Create(kPlugin, static_cast<double>(rate)).release();
}
void ConnectPort(LADSPA_Handle handle, unsigned long port, LADSPA_Data* data) {
  FromHandle(handle)->ConnectPort(static_cast<std::uint32_t>(port), data);
}
void Activate(LADSPA_Handle handle) { FromHandle(handle)->Activate(); }
// Leaves the second argument at its default of true, so the control ports are looked at in every
// run.
void Run(LADSPA_Handle handle, unsigned long frames) { FromHandle(handle)->Run(frames); }
void Cleanup(LADSPA_Handle handle) { delete FromHandle(handle); }

void SetAudioPort(LadspaPlugin& out, std::uint32_t port, LADSPA_PortDescriptor direction,
                  const char* name) {
  out.kinds[port] = direction | LADSPA_PORT_AUDIO;
  out.names[port] = name;
  out.ranges[port] = {0, 0.0f, 0.0f};
}

template <const PluginInfo& kPlugin>
LadspaPlugin MakePlugin() {
  LadspaPlugin out{};
  // The mono plugin's kNoPort would index far outside the arrays.
  if (kPlugin.referencePort != kNoPort) {
    SetAudioPort(out, kPlugin.referencePort, LADSPA_PORT_INPUT, "Reference");
  }
  SetAudioPort(out, kPlugin.primaryPort, LADSPA_PORT_INPUT, "Primary");
  SetAudioPort(out, kPlugin.outputPort, LADSPA_PORT_OUTPUT, "Output");
  for (std::uint32_t i = 0; i < kControlCount; ++i) {
    const std::uint32_t port = kPlugin.firstControlPort + i;
    const LadspaRange range = LadspaRangeFor(kControlPorts[i]);
    out.kinds[port] = LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL;
    out.names[port] = kControlPorts[i].name.data();
    // The range may be wider than the control's own: for 0 to 100 with default 88, lowers 0 and -1
    // give no whole upper, -2 gives 118, and -2 * 0.25 + 118 * 0.75 = 88.
    out.ranges[port] = {range.hints, static_cast<LADSPA_Data>(range.lower),
                        static_cast<LADSPA_Data>(range.upper)};
  }
  LADSPA_Descriptor& d = out.descriptor;
  d.UniqueID = kPlugin.ladspaId;
  // LADSPA wants null-terminated strings; data() gives one only because these views cover whole
  // string literals.
  d.Label = kPlugin.label.data();
  d.Properties = LADSPA_PROPERTY_HARD_RT_CAPABLE;
  d.Name = kPlugin.ladspaName.data();
  d.Maker = kVendor.data();
  d.Copyright = "MIT";
  d.PortCount = PortCount(kPlugin);
  d.instantiate = Instantiate<kPlugin>;
  d.connect_port = ConnectPort;
  d.activate = Activate;
  d.run = Run;
  d.cleanup = Cleanup;
  return out;
}

// Built once at load; the pointers into the arrays are set after the copy.
struct LadspaPlugins {
  std::array<LadspaPlugin, 2> plugins{MakePlugin<kSidechainPlugin>(), MakePlugin<kMonoPlugin>()};
  // Each descriptor points into its own element, so a copy of this struct would still point into
  // the arrays of the original.
  LadspaPlugins() {
    for (LadspaPlugin& plugin : plugins) {
      plugin.descriptor.PortDescriptors = plugin.kinds.data();
      plugin.descriptor.PortNames = plugin.names.data();
      plugin.descriptor.PortRangeHints = plugin.ranges.data();
    }
  }
};

}  // namespace
}  // namespace zvk_plugins

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(
    unsigned long index) {
  // Built on the first call and kept in place, so the returned pointers stay valid between calls.
  // Index 0 is the sidechain plugin, 1 the mono one, and null from 2 on ends the host's
  // enumeration.
  static const zvk_plugins::LadspaPlugins table;
  return index < table.plugins.size() ? &table.plugins[index].descriptor : nullptr;
}
