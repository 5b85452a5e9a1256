// JSON view of the filter bank the engine runs at one rate.
#pragma once

#include <cstdint>
#include <string>

#include "engine/rate_record.h"

namespace zvk_bank {

// {"rate": R, "bands": [[[b0, c1, b1, c2, b2], ...per section], ...7 bands]}
// with every coefficient to 9 significant digits, enough to read back the
// same float.
std::string BankJson(std::uint32_t rate, const zvk::RateRecord& config);

}  // namespace zvk_bank
