// Constant tables of the multi-band section.
#pragma once

namespace zvk {

// Weight of each adaptive band 0..5 in the broadband detection sum whose
// envelope every band gain follows. Band 0 does not take part.
inline constexpr float sumWeight[6] = {0.0f, 0.2f, 0.2f, 0.2f, 0.316f, 0.316f};

// Offset of each band 0..5 in the mix formula: band k's gain is
// ((bandOffset[k] + adapted gain) * mix + 1) * gain curve, so at full mix
// band 0 is pulled down to 0.04 and the others get the tilt of their offset.
inline constexpr float bandOffset[6] = {-0.96f, -1.128f, -1.128f, -1.01f, -0.91f, -0.91f};

}  // namespace zvk
