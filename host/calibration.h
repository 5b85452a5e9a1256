// How --calibrate turns what the microphone heard into a reference gain.
// The lift begins where the detector's view of the reference overtakes the
// programme; with reference-gain-db 0 that happens for pink room noise at
// kOnsetAtUnityGainDbfs against speech at kTypicalSpeechDbfs. Every dB of
// reference gain moves the onset one dB lower.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvk_host {

// Broadband RMS levels at the microphone and in the programme, dBFS.
inline constexpr double kTypicalSpeechDbfs = -20.0;
inline constexpr double kOnsetAtUnityGainDbfs = -17.0;
// What a lift "begins" means for the two figures above.
inline constexpr double kOnsetLiftDb = 1.0;
// Without --onset or --onset-above: lifting begins 10 dB above the room as
// it sounded while calibrating.
inline constexpr double kDefaultOnsetAboveRoomDb = 10.0;

// The reference gain, whole dB within the control's range, that puts the
// onset at `onsetDbfs`.
std::int32_t ReferenceGainForOnset(double onsetDbfs);

// RMS level of `samples` in dBFS; -inf dB is returned as -200.
double LevelDbfs(const float* samples, std::size_t count);

}  // namespace zvk_host
