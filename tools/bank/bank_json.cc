/*
 * Builds the JSON text by appending to one string, from bands down to sections and single
 * coefficients.
 */
#include "tools/bank/bank_json.h"

#include <cstdio>

namespace zvk_bank {
namespace {

void AppendNumber(std::string& out, float value) {
  char text[32];
  // For example, 0.1f is written as 0.100000001.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  out += text;
}

void AppendBand(std::string& out, const zvk::BandFilter& band) {
  out += '[';
  for (std::int32_t i = 0; i < band.sectionCount; ++i) {
    // Sections lie one after another in a flat array; a band with none is written as [].
    const float* coefficients = band.coefficients + zvk::kSectionFloats * i;
    out += i == 0 ? "[" : ", [";
    for (int c = 0; c < zvk::kSectionFloats; ++c) {
      if (c > 0) out += ", ";
      AppendNumber(out, coefficients[c]);
    }
    out += ']';
  }
  out += ']';
}

}  // namespace

std::string BankJson(std::uint32_t rate, const zvk::RateRecord& config) {
  std::string out = "{\"rate\": " + std::to_string(rate) + ", \"bands\": [\n";
  for (int j = 0; j < zvk::kBandCount; ++j) {
    out += "  ";
    AppendBand(out, config.bands[j]);
    // JSON allows no comma after the last element.
    out += j + 1 < zvk::kBandCount ? ",\n" : "\n";
  }
  out += "]}";
  return out;
}

}  // namespace zvk_bank
