// The tiny-value flush of the recursive states: instead of relying on the
// processor's denormal mode, states close to zero are set to zero, either
// all of them after a block or a few per block in turn.
#pragma once

#include <cstdint>

#include "engine/engine_constants.h"

namespace zvk {

// A value strictly between -kFlushLimit and kFlushLimit becomes 0.
inline void FlushTiny(float& value) {
  if (value > -kFlushLimit && value < kFlushLimit) value = 0.0f;
}

// Flushes `steps` of the values named by order[0, count), in turn: values[
// order[cursor]] first, the cursor wrapping to 0 at count and left on the
// next entry. count must be at least 1.
void FlushInTurn(float* values, const std::uint8_t* order, std::int32_t count, std::int32_t& cursor,
                 int steps);

}  // namespace zvk
