// Scale of each adaptive band's gain curve, indexed by band 0..5. Band 0
// carries no gain curve (scale 0); the top adaptive band is lifted most.
#pragma once

namespace zvk {

inline constexpr float bandScale[6] = {0.0f, 1.5f, 2.0f, 2.0f, 2.0f, 2.5f};

}  // namespace zvk
