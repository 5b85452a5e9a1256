// Where the editor puts each meter and control, in the view's own units
// (pixels at scale 1) for a view of any size: the drawing, the mouse and
// the tests all read these rectangles.
#pragma once

#include <array>
#include <cstdint>

#include "plugins/daw/daw_parameters.h"
#include "plugins/daw/daw_state.h"

namespace zvk_editor {

inline constexpr int kBaseWidth = 760;
inline constexpr int kBaseHeight = 460;
inline constexpr int kMinimumWidth = 520;
inline constexpr int kMinimumHeight = 320;
inline constexpr int kMaximumWidth = 4096;
inline constexpr int kMaximumHeight = 4096;

struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  bool Contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  float CentreX() const { return x + 0.5f * w; }
  float CentreY() const { return y + 0.5f * h; }
};

// The large controls, then the second group, in the order drawn.
inline constexpr std::array<std::uint32_t, 5> kMainControls{
    ParamReferenceGainDb, ParamSensitivityPercent, ParamCeilingPercent, ParamPostGainDb,
    ParamFixedMixPercent};
inline constexpr std::array<std::uint32_t, 9> kOtherControls{
    ParamInputGainDb,          ParamBypassGainDb,
    ParamMixOffsetPercent,     ParamReferenceDivisor,
    ParamExtraBandEnable,      ParamLimiterEnable,
    ParamDetectorEnable,       ParamReferenceAnalysisEnable,
    ParamPrimaryAnalysisEnable};
inline constexpr std::uint32_t kPresetCount = static_cast<std::uint32_t>(zvk_host::kPresets.size());

struct Layout {
  Rect referenceMeter;  // the reference level against the lift's onset
  Rect liftMeter;       // the lift now
  Rect gainState;
  Rect bands;      // seven band gains
  Rect liftGraph;  // the lift over the last ten seconds
  Rect bypass;
  std::array<Rect, zvk_daw::kControlCount> controls{};  // the slider of each control id
  std::array<Rect, kPresetCount> presets{};
};

// The layout of a view `width` x `height` units large.
Layout LayoutFor(float width, float height);

}  // namespace zvk_editor
