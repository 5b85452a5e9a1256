// The host's parameter ids. Ids 0 to 14 drive engine controls, 15 and 16
// are held by the instance itself.
#pragma once

#include <cstdint>

enum ParameterId : std::uint32_t {
  ParamEngineEnable = 0,               // switch
  ParamInputGainDb = 1,                // decibel, 0 dB at most
  ParamPostGainDb = 2,                 // decibel, 0 dB at most
  ParamBypassGainDb = 3,               // decibel, 0 dB at most
  ParamExtraBandEnable = 4,            // switch
  ParamLimiterEnable = 5,              // switch
  ParamFixedMixPercent = 6,            // percent
  ParamDetectorEnable = 7,             // switch
  ParamSensitivityPercent = 8,         // percent
  ParamCeilingPercent = 9,             // percent
  ParamMixOffsetPercent = 10,          // percent
  ParamReferenceGainDb = 11,           // decibel; above 24 dB held by the instance
  ParamReferenceAnalysisEnable = 12,   // switch
  ParamPrimaryAnalysisEnable = 13,     // switch
  ParamReferenceDivisor = 14,          // 1..100
  ParamPlanarInput = 15,               // instance switch, write-only
  ParamIndependentChannels = 16,       // instance switch, write-only
};

inline constexpr std::uint32_t kParameterCount = 17;

// The part of the reference gain the engine's detector level holds.
inline constexpr std::int32_t kEngineReferenceGainLimitDb = 24;
