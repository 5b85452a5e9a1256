// Parameter map: host integers (switches, decibels, percent, a divisor) to
// and from the engine's linear controls, the two instance switches, and the
// companion that mirrors the instance's settings.
#include <cmath>
#include <cstdint>
#include <limits>

#include "adapter/corvel_lib.h"
#include "adapter/parameter_id.h"
#include "engine/controls.h"

namespace {

using SwitchSetter = std::int32_t (*)(zvk::EngineCore&, std::int32_t);
using ValueSetter = std::int32_t (*)(zvk::EngineCore&, float);
using SwitchGetter = std::int32_t (*)(const zvk::EngineCore&);
using ValueGetter = float (*)(const zvk::EngineCore&);

struct SetRoute {
  SwitchSetter setSwitch;
  ValueSetter setValue;
  bool decibel;
};

struct GetRoute {
  SwitchGetter getSwitch;
  ValueGetter getValue;
  bool decibel;
};

// Indexed by ParameterId. A row holds either a switch or a float-value
// routine; a value row without the decibel flag is a percent row, except row 14
// (the divisor), which is recognised by its id. Rows 15 and 16 are held by
// the instance and route nowhere.
constexpr SetRoute kSetRoutes[kParameterCount] = {
    {zvk::SetEnabled, nullptr, false},                   //  0
    {nullptr, zvk::SetInputGain, true},                  //  1
    {nullptr, zvk::SetPostGain, true},                   //  2
    {nullptr, zvk::SetBypassGain, true},                 //  3
    {zvk::SetExtraBandEnabled, nullptr, false},          //  4
    {zvk::SetLimiterEnabled, nullptr, false},            //  5
    {nullptr, zvk::SetFixedMix, false},                  //  6
    {zvk::SetDetectorEnabled, nullptr, false},           //  7
    {nullptr, zvk::SetSensitivity, false},               //  8
    {nullptr, zvk::SetCeiling, false},                   //  9
    {nullptr, zvk::SetMixOffset, false},                 // 10
    {nullptr, zvk::SetLevel, true},                      // 11
    {zvk::SetReferenceAnalysisEnabled, nullptr, false},  // 12
    {zvk::SetPrimaryAnalysisEnabled, nullptr, false},    // 13
    {nullptr, zvk::SetReferenceDivisor, false},          // 14
    {nullptr, nullptr, false},                           // 15
    {nullptr, nullptr, false},                           // 16
};

// The same layout with the matching getters.
constexpr GetRoute kGetRoutes[kParameterCount] = {
    {zvk::GetEnabled, nullptr, false},                   //  0
    {nullptr, zvk::GetInputGain, true},                  //  1
    {nullptr, zvk::GetPostGain, true},                   //  2
    {nullptr, zvk::GetBypassGain, true},                 //  3
    {zvk::GetExtraBandEnabled, nullptr, false},          //  4
    {zvk::GetLimiterEnabled, nullptr, false},            //  5
    {nullptr, zvk::GetFixedMix, false},                  //  6
    {zvk::GetDetectorEnabled, nullptr, false},           //  7
    {nullptr, zvk::GetSensitivity, false},               //  8
    {nullptr, zvk::GetCeiling, false},                   //  9
    {nullptr, zvk::GetMixOffset, false},                 // 10
    {nullptr, zvk::GetLevel, true},                      // 11
    {zvk::GetReferenceAnalysisEnabled, nullptr, false},  // 12
    {zvk::GetPrimaryAnalysisEnabled, nullptr, false},    // 13
    {nullptr, zvk::GetReferenceDivisor, false},          // 14
    {nullptr, nullptr, false},                           // 15
    {nullptr, nullptr, false},                           // 16
};

constexpr double kLargestFloat = std::numeric_limits<float>::max();
constexpr std::int32_t kDivisorMin = 1;
constexpr std::int32_t kDivisorMax = 100;
constexpr float kDivisorOffset = 0.01f;
constexpr float kPercentScale = 0.01f;
constexpr float kPercentOffset = 0.001f;

// Truncation toward zero; anything outside the 32-bit range, infinities and
// not-a-number give the most negative value, as the processor's truncating
// conversion does (so a level of 0, minus infinity in decibels, reads back
// as -2147483648).
std::int32_t TruncateToInt32(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(x);
}

// Two's-complement addition, wrapping instead of overflowing.
std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Amplitude decibels: gain = 10^(dB / 20), in double.
double DecibelsToGain(double db) { return std::pow(10.0, db * 0.05); }

// dB = 20 log10(gain), in the precision of the gain (float for the engine's
// controls, double for the instance's reference gain).
template <typename Real>
Real GainToDecibels(Real gain) {
  return std::log10(gain) * static_cast<Real>(20);
}

float DecibelToLinear(std::int32_t db) {
  return static_cast<float>(DecibelsToGain(static_cast<double>(db)));
}

std::int32_t LinearToDecibel(float linear) { return TruncateToInt32(GainToDecibels(linear)); }

float PercentToLinear(std::int32_t percent) {
  return static_cast<float>(percent) * kPercentScale + kPercentOffset;
}

std::int32_t LinearToPercent(float linear) {
  return TruncateToInt32((linear + kPercentOffset) * 100.0f);
}

float DivisorToLinear(std::int32_t divisor) {
  const std::int32_t clamped =
      divisor < kDivisorMin ? kDivisorMin : (divisor > kDivisorMax ? kDivisorMax : divisor);
  return static_cast<float>(clamped) + kDivisorOffset;
}

std::int32_t LinearToDivisor(float linear) { return TruncateToInt32(linear + kDivisorOffset); }

}  // namespace

bool ZVKTechWrapperCorvel_Lib::DoSetParameter(std::uint32_t id, std::int32_t value) {
  std::int32_t engineValue = value;
  if (id == ParamReferenceGainDb) {
    // The detector level takes up to 24 dB; the rest becomes a gain on the
    // reference input.
    if (value > kEngineReferenceGainLimitDb) {
      referenceGain =
          DecibelsToGain(static_cast<double>(value - kEngineReferenceGainLimitDb));
      // The gain is applied as a float; beyond about 794 dB that would be
      // an infinity, and 0 times it not a number.
      if (!(static_cast<float>(referenceGain) <= kLargestFloat)) referenceGain = kLargestFloat;
      engineValue = kEngineReferenceGainLimitDb;
    } else {
      referenceGain = 1.0;
    }
  } else if (id >= kParameterCount) {
    return false;
  }

  if (id == ParamIndependentChannels) {
    SetUpCompanion(value);
    return true;  // never forwarded: the companion has no companion
  }
  if (id == ParamPlanarInput) {
    planarInput = value != 0;
  } else {
    zvk::EngineCore& core = *workspace->core;
    const SetRoute& route = kSetRoutes[id];
    if (route.setSwitch != nullptr) {
      route.setSwitch(core, engineValue != 0 ? 1 : 0);
    } else if (route.decibel) {
      route.setValue(core, DecibelToLinear(engineValue));
    } else if (id == ParamReferenceDivisor) {
      route.setValue(core, DivisorToLinear(engineValue));
    } else {
      route.setValue(core, PercentToLinear(engineValue));
    }
  }

  if (companion != nullptr) companion->SetParameter(id, engineValue);
  return true;
}

bool ZVKTechWrapperCorvel_Lib::DoGetParameter(std::uint32_t id, std::int32_t* value) {
  if (id >= kParameterCount) return false;
  const zvk::EngineCore& core = *workspace->core;
  const GetRoute& route = kGetRoutes[id];
  if (route.getSwitch != nullptr) {
    *value = route.getSwitch(core) != 0 ? 1 : 0;
    return true;
  }
  if (route.getValue == nullptr) return false;  // write-only instance switches

  const float linear = route.getValue(core);
  if (id == ParamReferenceDivisor) {
    *value = LinearToDivisor(linear);
    return true;
  }
  std::int32_t result = route.decibel ? LinearToDecibel(linear) : LinearToPercent(linear);
  if (id == ParamReferenceGainDb && referenceGain > 1.0) {
    result = WrappingAdd(result, TruncateToInt32(GainToDecibels(referenceGain)));
  }
  *value = result;
  return true;
}

void ZVKTechWrapperCorvel_Lib::SetUpCompanion(std::int32_t value) {
  // Never on without a companion, even while constructing one throws.
  independentChannels = false;
  if (value == 0) return;  // the companion stays and keeps receiving sets

  if (companion == nullptr) companion = new ZVKTechWrapperCorvel_Lib;
  // Also when it already existed: switching on again restores its defaults.
  companion->Initialize(currentRate, 1, kCompanionSwitchOnStreamInfo, true);
  for (std::uint32_t id = ParamEngineEnable; id <= ParamReferenceGainDb; ++id) {
    std::int32_t copied = 0;
    if (GetParameter(id, &copied)) companion->SetParameter(id, copied);
  }
  companion->SetParameter(ParamIndependentChannels, 0);
  independentChannels = true;
}
