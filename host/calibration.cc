/*
 * Measures the quiet level of a recording and turns it into a whole-dB reference gain. Samples
 * stream from an AudioReader in chunks into a QuietLevel, which stores one level per full window
 * and picks a low percentile once the file ends. CalibrateForQuietLevel adds the margin to that
 * level and hands the onset to ReferenceGainForOnset. Silence counts as -200 dBFS throughout, so
 * no infinite level enters the arithmetic.
 */
#include "host/calibration.h"

#include <algorithm>
#include <cmath>

#include "host/audio_file.h"
#include "host/errors.h"
#include "interface/parameter_table.h"

namespace zvk_host {

std::int32_t ReferenceGainForOnset(double onsetDbfs) {
  const auto& row = zvk_parameters::kParameters[ParamReferenceGainDb];
  // An onset of -37 dBFS gives -17 + 37 = 20 dB. The result is clamped while still a double, so
  // the cast sees a value within the table's range.
  double gain = std::round(kOnsetAtUnityGainDbfs - onsetDbfs);
  return static_cast<std::int32_t>(
      std::clamp(gain, static_cast<double>(row.minimum), static_cast<double>(row.maximum)));
}

double LevelDbfs(const float* samples, std::size_t count) {
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  if (count == 0 || sum <= 0.0) return -200.0;
  return 10.0 * std::log10(sum / static_cast<double>(count));
}

// At 48000 Hz a window is 4800 frames. The minimum of 1 matters for tiny rates: a length of 0
// would never equal the incremented frames_, and no window would ever close.
QuietLevel::QuietLevel(std::uint32_t sampleRate)
    : windowFrames_(std::max<std::size_t>(
          1, static_cast<std::size_t>(std::lround(sampleRate * kQuietWindowSeconds)))) {}

void QuietLevel::Add(const float* interleaved, std::size_t frames, int channels, int channel) {
  for (std::size_t k = 0; k < frames; ++k) {
    const double x = interleaved[k * static_cast<std::size_t>(channels) + channel];
    sum_ += x * x;
    // sum_ and frames_ carry over between calls, so the windows fall in the same places whatever
    // chunk sizes the caller uses.
    if (++frames_ == windowFrames_) {
      levels_.push_back(sum_ > 0.0 ? 10.0 * std::log10(sum_ / static_cast<double>(frames_))
                                   : -200.0);
      sum_ = 0.0;
      frames_ = 0;
    }
  }
}

double QuietLevel::Dbfs() const {
  if (levels_.empty()) {
    if (frames_ == 0) return -200.0;
    return sum_ > 0.0 ? 10.0 * std::log10(sum_ / static_cast<double>(frames_)) : -200.0;
  }
  std::vector<double> sorted = levels_;
  // With 50 windows this is index 5, the sixth lowest level. A share below 1 keeps the index
  // inside the vector. A trailing partial window has no entry here.
  const auto at = static_cast<std::size_t>(kQuietShare * static_cast<double>(sorted.size()));
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.end());
  return std::max(-200.0, sorted[at]);
}

namespace {

// `channel` of the file; with `asReference` a stereo file's mean of its
// two channels.
double QuietLevelOf(const std::string& path, int channel, bool asReference) {
  AudioReader reader(path);
  const int channels = reader.format().channels;
  const bool fold = asReference && channels == 2;
  // Checked before any read, since Add() indexes the interleaved samples with the channel
  // unchecked.
  if (channel < 0 || channel >= channels) {
    throw InputError(reader.name() + " has no channel " + std::to_string(channel));
  }
  constexpr std::int64_t kChunkFrames = 16384;
  QuietLevel quiet(static_cast<std::uint32_t>(reader.format().rate));
  std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames) * channels);
  for (std::int64_t n; (n = reader.Read(chunk.data(), kChunkFrames)) > 0;) {
    ThrowIfStopped();
    if (fold) {
      // In place: frame k's mean goes to sample k, behind the frames read.
      for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
        chunk[k] = (chunk[2 * k] + chunk[2 * k + 1]) * 0.5f;
      }
      quiet.Add(chunk.data(), static_cast<std::size_t>(n), 1, 0);
    } else {
      quiet.Add(chunk.data(), static_cast<std::size_t>(n), channels, channel);
    }
  }
  return quiet.Dbfs();
}

}  // namespace

double QuietLevelOfFile(const std::string& path, int channel) {
  return QuietLevelOf(path, channel, false);
}

// Folding happens only for exactly two channels; a file with more is measured on channel 0 alone.
double QuietLevelOfReferenceFile(const std::string& path) { return QuietLevelOf(path, 0, true); }

Calibration CalibrateForQuietLevel(double quietDbfs, double onsetAboveDb) {
  const double onset = quietDbfs + onsetAboveDb;
  return {quietDbfs, onset, ReferenceGainForOnset(onset)};
}

// Undoes ReferenceGainForOnset except for its rounding and clamping: 20 dB gives -37 dBFS.
double OnsetForReferenceGain(std::int32_t referenceGainDb) {
  return kOnsetAtUnityGainDbfs - static_cast<double>(referenceGainDb);
}

}  // namespace zvk_host
