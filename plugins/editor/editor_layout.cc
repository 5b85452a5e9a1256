/*
 * Computes the rectangles of one view as a pure function of its width and height, keeping no
 * state. Positions chain from left to right and top to bottom, each row starting from the extent
 * of the one before, so changing an early size shifts what follows.
 */
#include "plugins/editor/editor_layout.h"

#include <algorithm>

namespace zvk_editor {

Layout LayoutFor(float width, float height) {
  Layout layout;
  const float pad = 12.0f;
  // Top: meters on the left, the graph on the right, 45 % of the height.
  const float top = pad + 22.0f;  // below the title row
  // At height 460 this is 207 - 34 = 173, so the meters end at 45 % of the view; the floor of 80
  // takes over below about 253.
  const float meterHeight = std::max(80.0f, 0.45f * height - top);
  const float meterWidth = 38.0f;
  layout.referenceMeter = {pad, top, meterWidth, meterHeight};
  layout.liftMeter = {pad + meterWidth + pad, top, meterWidth, meterHeight};
  const float bandsX = layout.liftMeter.x + meterWidth + pad;
  const float bandsWidth = std::clamp(0.25f * width, 120.0f, 260.0f);
  layout.bands = {bandsX, top, bandsWidth, meterHeight - 26.0f};
  layout.gainState = {bandsX, top + meterHeight - 20.0f, bandsWidth, 20.0f};
  const float graphX = bandsX + bandsWidth + pad;
  layout.liftGraph = {graphX, top, std::max(60.0f, width - graphX - pad), meterHeight};

  // The title row: bypass and the presets at its right.
  const float buttonWidth = 80.0f;
  float x = width - pad - buttonWidth;
  layout.bypass = {x, 6.0f, buttonWidth, 20.0f};
  // Placed from the right, last preset first, so preset 0 ends up leftmost; testing before the
  // decrement keeps the unsigned index from wrapping.
  for (std::uint32_t i = kPresetCount; i-- > 0;) {
    x -= buttonWidth + 6.0f;
    layout.presets[i] = {x, 6.0f, buttonWidth, 20.0f};
  }

  // The main controls large, in one row; the rest in a grid of three below.
  const float mainTop = top + meterHeight + 2.0f * pad + 14.0f;
  const float rest = height - mainTop - pad;
  const float mainHeight = std::max(24.0f, 0.3f * rest);
  const float mainWidth = (width - pad * (kMainControls.size() + 1)) / kMainControls.size();
  for (std::size_t i = 0; i < kMainControls.size(); ++i) {
    // Indexed by parameter id, not by place in the row; an id in neither list keeps an empty
    // rectangle, which contains no point.
    layout.controls[kMainControls[i]] = {pad + i * (mainWidth + pad), mainTop, mainWidth,
                                         mainHeight};
  }
  const float otherTop = mainTop + mainHeight + 2.0f * pad + 14.0f;
  const std::size_t columns = 3;
  // Rounded up, so a partly filled last row counts: 9 controls give (9 + 2) / 3 = 3 rows.
  const std::size_t rows = (kOtherControls.size() + columns - 1) / columns;
  const float rowPitch = std::max(14.0f, (height - otherTop - pad) / rows);
  const float otherWidth = (width - pad * (columns + 1)) / columns;
  for (std::size_t i = 0; i < kOtherControls.size(); ++i) {
    const std::size_t row = i / columns;
    const std::size_t column = i % columns;
    // The rectangle leaves out the first 90 units of its cell: at width 760 a cell is about 237
    // wide and the slider 147.
    layout.controls[kOtherControls[i]] = {
        pad + column * (otherWidth + pad) + 90.0f, otherTop + row * rowPitch,
        std::max(20.0f, otherWidth - 90.0f), std::max(8.0f, rowPitch - 8.0f)};
  }
  return layout;
}

}  // namespace zvk_editor
