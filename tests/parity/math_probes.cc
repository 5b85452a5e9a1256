#include "tests/parity/math_probes.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Inputs pass through a volatile so that the compiler cannot fold a call.
template <typename T>
T Opaque(T value) {
  volatile T held = value;
  return held;
}

}  // namespace

std::vector<Record> ProbeMathFunctions() {
  std::vector<Record> records;
  const auto add = [&records](const char* function, const auto& values) {
    records.push_back(MakeRecord(kFunctionPrefix + std::string(function), values));
  };

  // Analysis: the block level is powf(ratio × 32768, 0.18).
  std::vector<float> powfLevel;
  for (float ratio = 1e-7f; ratio < 1e4f; ratio *= 1.0021f) {
    powfLevel.push_back(powf(Opaque(ratio * 32768.0f), Opaque(0.18f)));
  }
  add("powf(ratio*32768, 0.18)", powfLevel);

  // Parameter map: decibels to levels, in double, for every integer value
  // a host may plausibly set, and the reference gain above 24 dB.
  std::vector<double> powDecibel, powGain;
  std::vector<float> log10fLevel;
  std::vector<double> log10Gain;
  for (std::int32_t value = -2000; value <= 2000; ++value) {
    const double level = std::pow(Opaque(10.0), static_cast<double>(Opaque(value)) * 0.05);
    powDecibel.push_back(level);
    log10fLevel.push_back(log10f(Opaque(static_cast<float>(level))));
    if (value > 24) {
      const double gain = std::pow(Opaque(10.0), static_cast<double>(value - 24) * 0.05);
      powGain.push_back(gain);
      log10Gain.push_back(std::log10(Opaque(gain)));
    }
  }
  add("pow(10, dB*0.05)", powDecibel);
  add("pow(10, (dB-24)*0.05)", powGain);
  add("log10f((float)level)", log10fLevel);
  add("log10(referenceGain)", log10Gain);

  // Analysis: the RMS is the single-precision square root of a mean energy.
  std::vector<float> sqrtEnergy;
  for (float energy = 1e-12f; energy < 1e6f; energy *= 1.0037f) {
    sqrtEnergy.push_back(std::sqrt(Opaque(energy)));
  }
  add("sqrt(float energy)", sqrtEnergy);
  return records;
}
