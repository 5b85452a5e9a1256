// Initialisation: acceptance of the stream format, the engine reset and the
// rate setup for the nearest supported rate, the analysis lag weights, and
// bringing an active companion to the same rate.
#include <cstdint>

#include "adapter/corvel_lib.h"
#include "adapter/supported_rates.h"
#include "engine/engine_state.h"

namespace {

constexpr std::uint32_t kMaxChannels = 2;

// The correlation analysis scales its sum at lag i by the number of
// products in a 64-frame block; entries up to lagCount are used.
void FillLagWeights(zvk::EngineCore& core) {
  for (std::int32_t i = 0; i <= core.lagCount && i < zvk::kLagWeightCount; ++i) {
    core.lagWeight[i] = static_cast<float>(1.0 / static_cast<double>(zvk::kMaxBlockFrames - i));
  }
}

}  // namespace

bool ZVKTechWrapperCorvel_Lib::DoInitialize(std::uint32_t sampleRate, std::uint32_t channelCount,
                                            std::uint32_t streamInfo, bool restoreDefaults) {
  // A refused request leaves the engine, the companion and the rate as they are.
  if (workspace == nullptr || channelCount > kMaxChannels || streamInfo == 0) return false;

  const SupportedRate& chosen = SelectSupportedRate(sampleRate);
  zvk::EngineCore& core = *workspace->core;
  zvk::ResetEngine(core);
  if (restoreDefaults) zvk::ResetControls(core);
  chosen.setup(core, *workspace->rateConfig);
  FillLagWeights(core);

  if (companion != nullptr && independentChannels) {
    companion->Initialize(chosen.rate, 1, 1, true);
  }
  currentRate = chosen.rate;
  return true;
}
