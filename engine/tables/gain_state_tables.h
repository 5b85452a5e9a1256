// Constants of the gain-state machines: the nine states, their factors on
// the rectified reference, the level boundaries between them and the
// hysteresis thresholds of both machines.
#pragma once

namespace zvk {

inline constexpr int kGainStateCount = 9;      // gain states 0..8
inline constexpr int kHoldGainState = 8;       // the state the reference machine forces

// Hysteresis thresholds on the fluctuation readings. Each machine compares
// its reading against its current threshold and, by the outcome, sets the
// threshold for the next block: the reference machine holds state 8 above
// 0.55 and lets go again only at or below 0.35; the primary machine counts
// as steady at or below 0.45 and, once fluctuating, only at or below 0.25
// again. The reset starts both machines on their idle (steady) threshold.
inline constexpr float kReferenceIdleThreshold = 0.55f;
inline constexpr float kReferenceHoldThreshold = 0.35f;
inline constexpr float kPrimarySteadyThreshold = 0.45f;
inline constexpr float kPrimaryFluctuatingThreshold = 0.25f;
// While the primary is not analysed its reading is put this far above the
// primary machine's threshold, so that the machine stays fluctuating.
inline constexpr float kUnanalysedPrimaryMargin = 0.001f;

// Factor on the rectified reference per gain state 0..8, each about 2 dB
// below the previous one, so higher states let the reference drive the
// level detector less.
inline constexpr float referenceCut[kGainStateCount] = {
    1.0f,        0.79434425f, 0.6309546f,  0.5011778f,  0.39810503f,
    0.31622553f, 0.25118685f, 0.19952513f, 0.15848865f,
};

// Lower boundaries on primaryLevel of gain states 0..7, descending: the
// state is the first s with primaryLevel > gainStateBoundary[s], so a level
// equal to a boundary falls into the next higher state. A level above none
// of them (1.5 or below, or not-a-number) is state 8.
inline constexpr float gainStateBoundary[kGainStateCount - 1] = {
    3.8f, 3.5f, 3.25f, 2.75f, 2.5f, 2.25f, 1.75f, 1.5f,
};

}  // namespace zvk
