#include "engine/tiny_flush.h"

namespace zvk {

void FlushInTurn(float* const* targets, std::int32_t count, std::int32_t& cursor, int steps) {
  for (int step = 0; step < steps; ++step) {
    // Only a damaged record holds a cursor outside the list; restart it.
    if (cursor < 0 || cursor >= count) cursor = 0;
    FlushTiny(*targets[cursor]);
    cursor = cursor + 1;
    if (cursor >= count) cursor = 0;
  }
}

}  // namespace zvk
