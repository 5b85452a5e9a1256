#include "engine/tiny_flush.h"

#include <cassert>

namespace zvk {

void FlushInTurn(float* values, const std::uint8_t* order, std::int32_t count, std::int32_t& cursor,
                 int steps) {
  for (int step = 0; step < steps; ++step) {
    // Only a damaged record holds a cursor outside the list; a release
    // build restarts it.
    assert(cursor >= 0 && cursor < count && "FlushInTurn: cursor outside the flush list");
    if (cursor < 0 || cursor >= count) cursor = 0;
    FlushTiny(values[order[cursor]]);
    cursor = cursor + 1;
    if (cursor >= count) cursor = 0;
  }
}

}  // namespace zvk
