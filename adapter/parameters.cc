// Parameter map: host integers (switches, decibels, percent, a divisor) to
// and from the engine's linear controls, the two instance switches, and the
// companion that mirrors the instance's settings.
#include <cmath>
#include <cstdint>
#include <limits>

#include "adapter/corvel_lib.h"
#include "adapter/decibels.h"
#include "engine/controls.h"
#include "interface/parameter_table.h"

namespace {

using SwitchSetter = void (*)(zvk::EngineCore&, std::int32_t);
using ValueSetter = void (*)(zvk::EngineCore&, float);
using SwitchGetter = std::int32_t (*)(const zvk::EngineCore&);
using ValueGetter = float (*)(const zvk::EngineCore&);

// The engine's setter and getter of one parameter, indexed by id; which
// conversion a value takes comes from the parameter table's kind. A row
// holds either switch or float-value routines; rows 15 and 16 are held by
// the instance and route nowhere.
struct Route {
  SwitchSetter setSwitch;
  ValueSetter setValue;
  SwitchGetter getSwitch;
  ValueGetter getValue;
};

constexpr Route kRoutes[kParameterCount] = {
    {zvk::SetEnabled, nullptr, zvk::GetEnabled, nullptr},                                    //  0
    {nullptr, zvk::SetInputGain, nullptr, zvk::GetInputGain},                                //  1
    {nullptr, zvk::SetPostGain, nullptr, zvk::GetPostGain},                                  //  2
    {nullptr, zvk::SetBypassGain, nullptr, zvk::GetBypassGain},                              //  3
    {zvk::SetExtraBandEnabled, nullptr, zvk::GetExtraBandEnabled, nullptr},                  //  4
    {zvk::SetLimiterEnabled, nullptr, zvk::GetLimiterEnabled, nullptr},                      //  5
    {nullptr, zvk::SetFixedMix, nullptr, zvk::GetFixedMix},                                  //  6
    {zvk::SetDetectorEnabled, nullptr, zvk::GetDetectorEnabled, nullptr},                    //  7
    {nullptr, zvk::SetSensitivity, nullptr, zvk::GetSensitivity},                            //  8
    {nullptr, zvk::SetCeiling, nullptr, zvk::GetCeiling},                                    //  9
    {nullptr, zvk::SetMixOffset, nullptr, zvk::GetMixOffset},                                // 10
    {nullptr, zvk::SetLevel, nullptr, zvk::GetLevel},                                        // 11
    {zvk::SetReferenceAnalysisEnabled, nullptr, zvk::GetReferenceAnalysisEnabled, nullptr},  // 12
    {zvk::SetPrimaryAnalysisEnabled, nullptr, zvk::GetPrimaryAnalysisEnabled, nullptr},      // 13
    {nullptr, zvk::SetReferenceDivisor, nullptr, zvk::GetReferenceDivisor},                  // 14
    {nullptr, nullptr, nullptr, nullptr},                                                    // 15
    {nullptr, nullptr, nullptr, nullptr},                                                    // 16
};

// Every engine row routes as its kind says: switches through the switch
// routines, every other kind through the value routines.
constexpr bool RoutesFollowKinds() {
  for (std::uint32_t id = 0; id < kParameterCount; ++id) {
    const Route& r = kRoutes[id];
    const zvk_parameters::Kind kind = zvk_parameters::kParameters[id].kind;
    const bool isSwitch =
        r.setSwitch != nullptr && r.getSwitch != nullptr && !r.setValue && !r.getValue;
    const bool isValue =
        r.setValue != nullptr && r.getValue != nullptr && !r.setSwitch && !r.getSwitch;
    const bool none = !r.setSwitch && !r.setValue && !r.getSwitch && !r.getValue;
    if (kind == zvk_parameters::Kind::InstanceSwitch ? !none
        : kind == zvk_parameters::Kind::Switch       ? !isSwitch
                                                     : !isValue) {
      return false;
    }
  }
  return true;
}
static_assert(RoutesFollowKinds(), "kRoutes disagrees with the parameter table's kinds");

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

float DecibelToLinear(std::int32_t db) { return zvk_adapter::DecibelLevel(db); }

std::int32_t LinearToDecibel(float linear) { return zvk_adapter::LevelDecibels(linear); }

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
      referenceGain = zvk_adapter::ReferenceGainAbove(value - kEngineReferenceGainLimitDb);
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
    const Route& route = kRoutes[id];
    switch (zvk_parameters::kParameters[id].kind) {
      case zvk_parameters::Kind::Decibel:
        route.setValue(core, DecibelToLinear(engineValue));
        break;
      case zvk_parameters::Kind::Divisor:
        route.setValue(core, DivisorToLinear(engineValue));
        break;
      case zvk_parameters::Kind::Percent:
        route.setValue(core, PercentToLinear(engineValue));
        break;
      default:
        route.setSwitch(core, engineValue != 0 ? 1 : 0);
        break;
    }
  }

  if (companion != nullptr) companion->SetParameter(id, engineValue);
  return true;
}

bool ZVKTechWrapperCorvel_Lib::DoGetParameter(std::uint32_t id, std::int32_t* value) {
  // The hook has a slot of its own, so a host can reach it with null too.
  if (value == nullptr || id >= kParameterCount) return false;
  const zvk::EngineCore& core = *workspace->core;
  const Route& route = kRoutes[id];
  const zvk_parameters::Kind kind = zvk_parameters::kParameters[id].kind;
  if (kind == zvk_parameters::Kind::InstanceSwitch) return false;  // write-only
  if (kind == zvk_parameters::Kind::Switch) {
    *value = route.getSwitch(core) != 0 ? 1 : 0;
    return true;
  }

  const float linear = route.getValue(core);
  if (kind == zvk_parameters::Kind::Divisor) {
    *value = LinearToDivisor(linear);
    return true;
  }
  std::int32_t result =
      kind == zvk_parameters::Kind::Decibel ? LinearToDecibel(linear) : LinearToPercent(linear);
  if (id == ParamReferenceGainDb && referenceGain > 1.0) {
    result = WrappingAdd(result, zvk_adapter::ReferenceGainDecibels(referenceGain));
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
