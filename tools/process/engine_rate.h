// The rate the module's engine runs at for a stream rate: the nearest of
// its eight rates, with midpoints rounded down (a request at a midpoint goes
// to the higher rate).
#pragma once

#include <array>
#include <cstdint>

namespace zvk_process {

inline constexpr std::array<std::uint32_t, 8> kEngineRates = {8000,  11025, 16000, 22050,
                                                              24000, 32000, 44100, 48000};

std::uint32_t EngineRateFor(std::uint32_t streamRate);

bool IsEngineRate(std::uint32_t rate);

}  // namespace zvk_process
