#include "host/engine_rate.h"

#include "adapter/supported_rates.h"

namespace zvk_host {

// The module's own selection, so that what the tool says is what the
// module does.
std::uint32_t EngineRateFor(std::uint32_t streamRate) {
  return SelectSupportedRate(streamRate).rate;
}

bool IsEngineRate(std::uint32_t rate) { return EngineRateFor(rate) == rate; }

}  // namespace zvk_host
