// The band-gain law of the multi-band section: each adaptive band's gain
// integrates the gap between the broadband envelope and the band's own
// envelope, so that every band is levelled towards the common envelope.
#pragma once

#include <cstdint>

namespace zvk {

// Moves the band gain so that the band envelope follows the reference
// envelope; writes the gain curve (gain state times bandScale[bandIndex]).
// The gain stays within [0, kMaxGain].
void AdaptBandGain(const float* band, float* gain, std::int32_t bandIndex,
                   const float* referenceEnvelope, float& gainState, float& envelopeState,
                   float step, float release, std::int32_t count);

}  // namespace zvk
