// Constants that more than one stage of the engine relies on, each defined
// once, with what it is and where its value comes from.
#pragma once

namespace zvk {

// Frames in one engine block, the most ProcessBlock takes at a time. The
// adapter cuts every buffer into blocks of this length (the last one
// shorter), and the analysis lag weights 1/(64 - i) are made for it.
inline constexpr int kMaxBlockFrames = 64;

// Highest gain the engine applies: the level detector's gain curve and each
// adaptive band gain stop at 4 (+12 dB), so the curve times the band gain
// scale stays bounded whatever the reference does.
inline constexpr float kMaxGain = 4.0f;

// Tiny-value flush: a recursive state strictly between -kFlushLimit and
// kFlushLimit becomes 0, about 300 dB below full scale, so that no
// recursion lingers in the subnormal range on a processor that does not
// flush denormals itself.
inline constexpr float kFlushLimit = 1e-15f;

// A block of at least kShortBlockFrames flushes every multi-band state; a
// shorter one flushes only kShortBlockFlushes of them, in turn.
inline constexpr int kShortBlockFrames = 4;
inline constexpr int kShortBlockFlushes = 3;

}  // namespace zvk
