// Initialisation: acceptance of the stream format, the engine set-up for the
// nearest supported rate, and bringing an active companion to the same rate.
#include <cstdint>

#include "adapter/corvel_lib.h"
#include "adapter/supported_rates.h"
#include "engine/engine_setup.h"
#include "engine/stereo_channel.h"

namespace {

constexpr std::uint32_t kMaxChannels = 2;

}  // namespace

bool ZVKTechWrapperCorvel_Lib::DoInitialize(std::uint32_t sampleRate, std::uint32_t channelCount,
                                            std::uint32_t streamInfo, bool restoreDefaults) {
  // A refused request leaves the engine, the companion and the rate as they are.
  if (workspace == nullptr || channelCount > kMaxChannels || streamInfo == 0) return false;

  const SupportedRate& chosen = SelectSupportedRate(sampleRate);
  // Reset, control reset when asked, rate setup, lag weights.
  zvk::SetUpEngine(*workspace->core, *workspace->rateRecord, chosen.setup, restoreDefaults);
  zvk::ResetStereoChannel(stereoChannel);

  if (companion != nullptr && independentChannels) {
    companion->Initialize(chosen.rate, 1, kCompanionReinitStreamInfo, true);
  }
  currentRate = chosen.rate;
  return true;
}
