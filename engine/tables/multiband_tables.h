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

// Soft limiter curve, 129 entries: entry i is the fraction removed at the
// magnitude i / 32, so entries 0..128 cover magnitudes 0 to 4. The limiter
// outputs A - L * A, L interpolated linearly between neighbouring entries;
// magnitudes of 4 or more (and not-a-number) use entry 128.
inline constexpr int kSoftClipSteps = 128;
inline constexpr float kSoftClipStepsPerUnit = 32.0f;
inline constexpr float softClipCurve[kSoftClipSteps + 1] = {
    /* 0..7     */ 0.05772803f, 0.057896007f, 0.058399726f, 0.05923852f, 0.0604113f, 0.06191653f, 0.06375224f, 0.06591605f,
    /* 8..15    */ 0.068405114f, 0.0712162f, 0.07434565f, 0.07778937f, 0.08154291f, 0.085601375f, 0.08995951f, 0.09461166f,
    /* 16..23   */ 0.09955181f, 0.10477359f, 0.11027026f, 0.11603475f, 0.12205966f, 0.12833726f, 0.13485955f, 0.14161819f,
    /* 24..31   */ 0.14860462f, 0.15580995f, 0.16322508f, 0.17084071f, 0.17864725f, 0.18663496f, 0.1947939f, 0.20311394f,
    /* 32..39   */ 0.21158484f, 0.2201962f, 0.22893752f, 0.23779818f, 0.2467675f, 0.25583476f, 0.26498914f, 0.27421984f,
    /* 40..47   */ 0.28351605f, 0.29286698f, 0.30226186f, 0.31169f, 0.3211408f, 0.3306037f, 0.34006825f, 0.3495242f,
    /* 48..55   */ 0.35896143f, 0.36837f, 0.37774006f, 0.38706213f, 0.39632687f, 0.40552518f, 0.41464823f, 0.42368755f,
    /* 56..63   */ 0.43263483f, 0.44148222f, 0.45022207f, 0.4588472f, 0.4673507f, 0.47572607f, 0.48396724f, 0.4920685f,
    /* 64..71   */ 0.50002456f, 0.5078305f, 0.515482f, 0.5229751f, 0.53030616f, 0.5374722f, 0.54447067f, 0.55129945f,
    /* 72..79   */ 0.5579569f, 0.56444186f, 0.5707537f, 0.5768922f, 0.5828577f, 0.588651f, 0.5942733f, 0.59972644f,
    /* 80..87   */ 0.60501254f, 0.61013424f, 0.61509466f, 0.6198973f, 0.6245461f, 0.62904537f, 0.63339984f, 0.6376146f,
    /* 88..95   */ 0.641695f, 0.64564675f, 0.6494759f, 0.6531886f, 0.6567914f, 0.66029084f, 0.6636938f, 0.66700715f,
    /* 96..103  */ 0.6702378f, 0.6733928f, 0.676479f, 0.6795033f, 0.68247247f, 0.6853929f, 0.688271f, 0.69111264f,
    /* 104..111 */ 0.6939233f, 0.6967082f, 0.6994718f, 0.702218f, 0.7049501f, 0.70767057f, 0.710381f, 0.7130819f,
    /* 112..119 */ 0.71577287f, 0.71845233f, 0.7211174f, 0.72376376f, 0.72638565f, 0.7289757f, 0.73152477f, 0.73402184f,
    /* 120..127 */ 0.736454f, 0.73880607f, 0.74106055f, 0.74319774f, 0.74519503f, 0.7470274f, 0.7486667f, 0.7500817f,
    /* 128      */ 0.7512381f,
};

}  // namespace zvk
