// How --calibrate turns what the microphone heard into a reference gain.
// The lift begins where the detector's view of the reference overtakes the
// programme; with reference-gain-db 0 that happens for pink room noise at
// kOnsetAtUnityGainDbfs against speech at kTypicalSpeechDbfs. Every dB of
// reference gain moves the onset one dB lower.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The quiet level of a recorded reference, for --calibrate on files: what
// the room sounds like when it is as it usually is. The reference is cut
// into windows of kQuietWindowSeconds; the quiet level is the RMS level
// that kQuietShare of the windows stay below (a low percentile: the room
// between its louder moments, as zvk-live hears it while nothing plays).
inline constexpr double kQuietWindowSeconds = 0.1;
inline constexpr double kQuietShare = 0.1;

class QuietLevel {
 public:
  explicit QuietLevel(std::uint32_t sampleRate);
  // `frames` interleaved frames of `channels` channels; channel `channel`
  // is the reference.
  void Add(const float* interleaved, std::size_t frames, int channels, int channel);
  // dBFS, -200 for silence or no frames; a reference shorter than one
  // window is taken whole.
  double Dbfs() const;

 private:
  std::size_t windowFrames_;
  double sum_ = 0.0;
  std::size_t frames_ = 0;
  std::vector<double> levels_;  // dBFS per full window
};

// The quiet level of channel `channel` of the audio file at `path`, read
// whole. Throws InputError for a file that cannot be read or lacks the
// channel, and Interrupted when a stop was asked for.
double QuietLevelOfFile(const std::string& path, int channel);
// The quiet level of a reference file as the module hears it: a mono file
// as it is, a stereo one folded to the mean of its channels.
double QuietLevelOfReferenceFile(const std::string& path);

// What calibration chose and why: the quiet level, the onset above it and
// the reference gain that puts the lift's start there.
struct Calibration {
  double quietDbfs;
  double onsetDbfs;
  std::int32_t referenceGainDb;
};

// The rule of zvk-live --calibrate: the onset `onsetAboveDb` above the
// quiet level, and the gain for it.
Calibration CalibrateForQuietLevel(double quietDbfs,
                                   double onsetAboveDb = kDefaultOnsetAboveRoomDb);

// Where the lift begins at a reference gain, by the same rule, in dBFS RMS
// of the reference.
double OnsetForReferenceGain(std::int32_t referenceGainDb);

}  // namespace zvk_host
