// How a linked stereo engine joins its two programme channels where the
// mono engine reads its one primary: wherever the primary's level steers
// something (the block level of the analysis, the detector's primary
// magnitude, the multi-band section's sum envelope and band envelopes, the
// soft limiter's removal), the louder of the two channels' values counts,
// taken per block for the analysis and per sample for the rest. The two
// channels then get the same gains, so a source keeps its place in the
// image (a limiter of its own per channel would take more from the louder
// channel and move it towards the centre), and a source in one
// channel alone is levelled as it would be in mono: the louder channel
// decides, not an average that would make a hard-panned source look 6 dB
// quieter, and not a mid signal that out-of-phase content would cancel.
//
// With both channels equal every link gives its operand back bit for bit,
// so the stereo engine's output equals the mono engine's.
#pragma once

namespace zvk {

// The louder of two levels: a when a > b, otherwise b; so equal values (and
// +0 against -0) give b, and a not-a-number operand gives b, as the
// processor's own maximum instruction does, which the vector kernel uses.
inline float LouderOf(float a, float b) { return a > b ? a : b; }

}  // namespace zvk
