// The LV2 entry point: three plugins, the sidechain one, the mono one and
// the stereo one, in one binary. Their ports are described by the generated zvktech.ttl.
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/urid/urid.h>

#include <cstring>

#include "adapter/supported_rates.h"
#include "plugins/module_plugin.h"

namespace zvk_plugins {
namespace {

const void* FindFeature(const LV2_Feature* const* features, const char* uri) {
  for (; features != nullptr && *features != nullptr; ++features) {
    if (std::strcmp((*features)->URI, uri) == 0) return (*features)->data;
  }
  return nullptr;
}

// The engine runs at the nearest of its eight rates; a host at another rate
// gets a working plugin whose bank sits at frequencies scaled by the ratio.
void ReportEngineRate(std::uint32_t rate, const LV2_Feature* const* features) {
  const std::uint32_t engineRate = SelectSupportedRate(rate).rate;
  if (engineRate == rate) return;
  LV2_Log_Logger logger;
  lv2_log_logger_init(
      &logger, static_cast<LV2_URID_Map*>(const_cast<void*>(FindFeature(features, LV2_URID__map))),
      static_cast<LV2_Log_Log*>(const_cast<void*>(FindFeature(features, LV2_LOG__log))));
  lv2_log_note(&logger,
               "zvktech: %u Hz is not one of the engine's rates; it runs as at %u Hz, so its "
               "band frequencies are scaled by %.4f\n",
               rate, engineRate, static_cast<double>(rate) / engineRate);
}

template <const PluginInfo& kPlugin>
LV2_Handle Instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
  std::unique_ptr<ModulePlugin> plugin = ModulePlugin::Create(kPlugin, rate);
  if (plugin == nullptr) return nullptr;
  ReportEngineRate(plugin->streamRate(), features);
  return plugin.release();
}

ModulePlugin* FromHandle(LV2_Handle handle) { return static_cast<ModulePlugin*>(handle); }

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) {
  FromHandle(handle)->ConnectPort(port, data);
}
void Activate(LV2_Handle handle) { FromHandle(handle)->Activate(); }
void Run(LV2_Handle handle, uint32_t frames) { FromHandle(handle)->Run(frames); }
void Cleanup(LV2_Handle handle) { delete FromHandle(handle); }
const void* ExtensionData(const char*) { return nullptr; }

template <const PluginInfo& kPlugin>
constexpr LV2_Descriptor MakeDescriptor() {
  return {kPlugin.uri.data(), Instantiate<kPlugin>, ConnectPort, Activate, Run, nullptr, Cleanup,
          ExtensionData};
}

constexpr LV2_Descriptor kDescriptors[] = {MakeDescriptor<kSidechainPlugin>(),
                                           MakeDescriptor<kMonoPlugin>(),
                                           MakeDescriptor<kStereoPlugin>()};

}  // namespace
}  // namespace zvk_plugins

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  using zvk_plugins::kDescriptors;
  return index < sizeof(kDescriptors) / sizeof(kDescriptors[0]) ? &kDescriptors[index] : nullptr;
}
