// The plugins and their port order. Audio ports come first, then the
// control ports in parameter order; the sidechain plugin's reference is
// port 0, matching channel 0 of zvk-process's two-channel files. The
// stereo plugin (LV2 only so far) levels a stereo main input as one image
// through the module's stereo mode (adapter/stereo_process.h), against a
// sidechain of one or two channels.
#pragma once

#include <cstdint>
#include <string_view>

#include "plugins/control_ports.h"

namespace zvk_plugins {

enum class PluginVariant { Sidechain, Mono, Stereo };

inline constexpr std::uint32_t kNoPort = 0xFFFFFFFFu;

struct PluginInfo {
  PluginVariant variant;
  std::string_view uri;    // LV2
  std::string_view label;  // LADSPA
  std::uint32_t ladspaId;  // LADSPA unique id
  std::string_view name;   // VST3
  // The names the LV2 and LADSPA plugins go by: a host that lists both
  // formats side by side shows which is which.
  std::string_view lv2Name;
  std::string_view ladspaName;
  std::uint32_t channels;       // the channel count the module is initialised with
  std::uint32_t referencePort;  // kNoPort for the mono plugin
  std::uint32_t primaryPort;
  std::uint32_t outputPort;
  std::uint32_t firstControlPort;
  // The stereo plugin's right channels: sidechain, main input and output.
  std::uint32_t secondReferencePort = kNoPort;
  std::uint32_t secondPrimaryPort = kNoPort;
  std::uint32_t secondOutputPort = kNoPort;
};

// The maker every format names (LV2's maintainer, LADSPA's maker, VST3's vendor).
inline constexpr std::string_view kVendor = "zvktech";

inline constexpr PluginInfo kSidechainPlugin = {PluginVariant::Sidechain,
                                                "urn:zvktech:sidechain",
                                                "zvktech_sidechain",
                                                4951,
                                                "ZVK tech leveller (sidechain)",
                                                "ZVK tech leveller (sidechain, LV2)",
                                                "ZVK tech leveller (sidechain, LADSPA)",
                                                2,
                                                0,
                                                1,
                                                2,
                                                3};
inline constexpr PluginInfo kMonoPlugin = {PluginVariant::Mono,
                                           "urn:zvktech:mono",
                                           "zvktech_mono",
                                           4952,
                                           "ZVK tech leveller (mono)",
                                           "ZVK tech leveller (mono, LV2)",
                                           "ZVK tech leveller (mono, LADSPA)",
                                           1,
                                           kNoPort,
                                           0,
                                           1,
                                           2};

// Ports: sidechain left and right, main left and right, output left and
// right. A host with a mono sidechain connects its one channel to the left
// sidechain port (or to both); without one, the reference is silent.
inline constexpr PluginInfo kStereoPlugin = {PluginVariant::Stereo,
                                             "urn:zvktech:stereo",
                                             "zvktech_stereo",
                                             4953,
                                             "ZVK tech leveller (stereo)",
                                             "ZVK tech leveller (stereo, LV2)",
                                             "ZVK tech leveller (stereo, LADSPA)",
                                             2,
                                             0,
                                             2,
                                             4,
                                             6,
                                             1,
                                             3,
                                             5};

// The LV2 bundle's plugins, in the order of its descriptors.
inline constexpr const PluginInfo* kPlugins[] = {&kSidechainPlugin, &kMonoPlugin, &kStereoPlugin};

constexpr std::uint32_t PortCount(const PluginInfo& plugin) {
  return plugin.firstControlPort + kControlCount;
}

}  // namespace zvk_plugins
