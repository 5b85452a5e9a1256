// The public C header's ids and the parameter table name the same
// parameters: each ZVKParam enumerator is the id of the row whose name is
// the enumerator's name in lower-case words.
#include "interface/parameter_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "include/zvktech.h"

namespace {

// "ZVKParamSensitivityPercent" -> "sensitivity-percent"; "Db" is "db".
std::string WordsOf(std::string_view enumerator) {
  enumerator.remove_prefix(std::string_view("ZVKParam").size());
  std::string words;
  for (char c : enumerator) {
    if (std::isupper(static_cast<unsigned char>(c)) && !words.empty()) words += '-';
    words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return words;
}

#define ZVK_ROW(name) \
  { #name, name }
struct Enumerator {
  const char* spelling;
  int value;
};
constexpr Enumerator kHeaderIds[] = {
    ZVK_ROW(ZVKParamEngineEnable),
    ZVK_ROW(ZVKParamInputGainDb),
    ZVK_ROW(ZVKParamPostGainDb),
    ZVK_ROW(ZVKParamBypassGainDb),
    ZVK_ROW(ZVKParamExtraBandEnable),
    ZVK_ROW(ZVKParamLimiterEnable),
    ZVK_ROW(ZVKParamFixedMixPercent),
    ZVK_ROW(ZVKParamDetectorEnable),
    ZVK_ROW(ZVKParamSensitivityPercent),
    ZVK_ROW(ZVKParamCeilingPercent),
    ZVK_ROW(ZVKParamMixOffsetPercent),
    ZVK_ROW(ZVKParamReferenceGainDb),
    ZVK_ROW(ZVKParamReferenceAnalysisEnable),
    ZVK_ROW(ZVKParamPrimaryAnalysisEnable),
    ZVK_ROW(ZVKParamReferenceDivisor),
    ZVK_ROW(ZVKParamPlanarInput),
    ZVK_ROW(ZVKParamIndependentChannels),
};
#undef ZVK_ROW

TEST(ParameterTable, PublicHeaderIdsNameTheTableRows) {
  ASSERT_EQ(std::size(kHeaderIds), kParameterCount);
  for (const Enumerator& e : kHeaderIds) {
    SCOPED_TRACE(e.spelling);
    const zvk_parameters::Descriptor* row = zvk_parameters::FindByName(WordsOf(e.spelling));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->id, static_cast<std::uint32_t>(e.value));
  }
}

// The ranges a host offers hold the module's own limits: decibels end at
// 0 dB (above it the module acts as 0), percent at 0..100, the divisor at
// 1..100, switches at 0..1.
TEST(ParameterTable, ControlRangesFollowEachKindsLimits) {
  using zvk_parameters::Kind;
  for (const zvk_parameters::Descriptor& d : zvk_parameters::kParameters) {
    SCOPED_TRACE(std::string(d.name));
    switch (d.kind) {
      case Kind::Switch:
      case Kind::InstanceSwitch:
        EXPECT_EQ(d.minimum, 0);
        EXPECT_EQ(d.maximum, 1);
        EXPECT_EQ(d.unit, "switch");
        break;
      case Kind::Decibel:
        EXPECT_EQ(d.maximum, d.id == ParamReferenceGainDb ? 2 * kEngineReferenceGainLimitDb : 0);
        EXPECT_EQ(d.unit, "dB");
        break;
      case Kind::Percent:
        EXPECT_EQ(d.minimum, 0);
        EXPECT_EQ(d.maximum, 100);
        EXPECT_EQ(d.unit, "%");
        break;
      case Kind::Divisor:
        EXPECT_EQ(d.minimum, 1);
        EXPECT_EQ(d.maximum, 100);
        break;
    }
    EXPECT_EQ(d.readable, d.kind != Kind::InstanceSwitch);
    EXPECT_FALSE(d.effect.empty());
    EXPECT_FALSE(d.label.empty());
  }
}

}  // namespace
