// The plugins' descriptors and ports. Hosts keep the ids (the plugin's
// and each port's) in their projects: they never change.
#include <clap/plugin-features.h>

#include "plugins/clap/plugin_description.h"
#include "zvk_version.h"

namespace zvk_clap {

namespace {

constexpr const char* kFeatureList[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_MONO,
                                        CLAP_PLUGIN_FEATURE_MIXING, nullptr};
// The descriptor of this CLAP version takes the list as writable; hosts
// only read it, and it stays constant.
const char** const kFeatures = const_cast<const char**>(kFeatureList);

// Input and output share the main port's id, which is also the in-place
// pair; the sidechain's id sits apart from the main ones. The ports name no
// type, as in earlier builds: one channel says mono.
constexpr clap_id kMainPortId = 0;
constexpr clap_id kSidechainPortId = 0x20000000;

constexpr AudioPort kMainInput = {kMainPortId, "Audio Input", CLAP_AUDIO_PORT_IS_MAIN,
                                  1,           nullptr,       kMainPortId};
constexpr AudioPort kSidechainInput = {kSidechainPortId, "Sidechain",    0, 1,
                                       nullptr,          CLAP_INVALID_ID};
constexpr AudioPort kMainOutput = {kMainPortId, "Audio Output", CLAP_AUDIO_PORT_IS_MAIN,
                                   1,           nullptr,        kMainPortId};

// The stereo plugin's ports: a stereo main pair, and a sidechain of two
// channels, which a host may also give one channel (a mono reference) or
// none (a silent one).
constexpr AudioPort kStereoMainInput = {kMainPortId, "Audio Input",    CLAP_AUDIO_PORT_IS_MAIN,
                                        2,           CLAP_PORT_STEREO, kMainPortId};
constexpr AudioPort kStereoSidechainInput = {kSidechainPortId, "Sidechain",    0, 2,
                                             CLAP_PORT_STEREO, CLAP_INVALID_ID};
constexpr AudioPort kStereoMainOutput = {kMainPortId, "Audio Output",   CLAP_AUDIO_PORT_IS_MAIN,
                                         2,           CLAP_PORT_STEREO, kMainPortId};
constexpr AudioPort kStereoInputs[] = {kStereoMainInput, kStereoSidechainInput};
constexpr AudioPort kStereoOutputs[] = {kStereoMainOutput};
constexpr const char* kStereoFeatureList[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT,
                                              CLAP_PLUGIN_FEATURE_STEREO,
                                              CLAP_PLUGIN_FEATURE_MIXING, nullptr};
const char** const kStereoFeatures = const_cast<const char**>(kStereoFeatureList);

constexpr AudioPort kSidechainInputs[] = {kMainInput, kSidechainInput};
constexpr AudioPort kMonoInputs[] = {kMainInput};
constexpr AudioPort kOutputs[] = {kMainOutput};

}  // namespace

const PluginDescription kSidechainDescription = {
    {CLAP_VERSION, "com.zvktech.leveller.sidechain", "ZVK tech leveller (sidechain)", "ZVK tech",
     "", "", "", ZVK_VERSION,
     "Levels and lifts a mono signal against a sidechain reference, such as a voice over room "
     "noise",
     kFeatures},
    zvk_plugins::PluginVariant::Sidechain,
    kSidechainInputs,
    kOutputs};

const PluginDescription kMonoDescription = {
    {CLAP_VERSION, "com.zvktech.leveller.mono", "ZVK tech leveller (mono)", "ZVK tech", "", "", "",
     ZVK_VERSION, "Levels a mono signal's bands against a silent reference", kFeatures},
    zvk_plugins::PluginVariant::Mono,
    kMonoInputs,
    kOutputs};

const PluginDescription kStereoDescription = {
    {CLAP_VERSION, "com.zvktech.leveller.stereo", "ZVK tech leveller (stereo)", "ZVK tech", "", "",
     "", ZVK_VERSION,
     "Levels and lifts a stereo signal as one image against a sidechain reference, mono or "
     "stereo",
     kStereoFeatures},
    zvk_plugins::PluginVariant::Stereo,
    kStereoInputs,
    kStereoOutputs};

}  // namespace zvk_clap
