// The rate the module's engine runs at for a stream rate: the nearest of
// its eight rates, with midpoints rounded down (a request at a midpoint goes
// to the higher rate).
#pragma once

#include <cstdint>

namespace zvk_host {

std::uint32_t EngineRateFor(std::uint32_t streamRate);

bool IsEngineRate(std::uint32_t rate);

}  // namespace zvk_host
