// How much a run lifted the programme, for the summary of zvk-process and
// the lift columns of a batch's report. The programme (the processed input
// channels) and the output are cut into windows of kLiftWindowSeconds; a
// window's lift is the output's level over the programme's, in dB. Windows
// where the programme is below kLiftGateDbfs RMS (the floor of the plot's
// level panel) are left out: there a module's ringing tail over a silent
// input would read as tens of dB of lift that nobody hears.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/signal_stats.h"

namespace zvk_host {

inline constexpr double kLiftGateDbfs = -45.0;
inline constexpr double kLiftWindowSeconds = 0.1;
// "Sustained": the lift over this much of the programme at a stretch.
inline constexpr double kSustainedLiftSeconds = 1.0;
// The summary counts the time the lift is above this.
inline constexpr double kLiftShownDb = 3.0;

struct LiftFigures {
  double audibleSeconds = 0.0;     // of programme at or above the gate
  double meanDb = 0.0;             // mean over the audible windows; NaN when none
  double maxDb = 0.0;              // the largest window; NaN when none
  double sustainedDb = 0.0;        // the largest over kSustainedLiftSeconds; NaN when none
  double secondsAboveShown = 0.0;  // audible time with a lift above kLiftShownDb
  // The reference's loudest kSustainedLiftSeconds (the whole of a shorter
  // one), RMS dBFS; NaN without a reference, -inf for silence.
  double referenceLoudestDbfs = 0.0;
};

class LiftMeter {
 public:
  explicit LiftMeter(std::uint32_t sampleRate);

  // `frames` frames: `input` interleaved with `inputChannels` channels, of
  // which the programme is channels[first, first + count) and the
  // reference channel `reference` (-1 for none), or with referenceCount 2
  // the mean of it and the next, as the module folds a stereo reference;
  // `output` interleaved with `outputChannels`, all of them the processed
  // programme.
  // With both statistics, the same pass over the frames also adds input
  // to `inputStats` and output to `outputStats` (StreamStats::AddBoth).
  void Add(const float* input, int inputChannels, int programmeFirst, int programmeCount,
           int reference, const float* output, int outputChannels, std::size_t frames,
           int referenceCount = 1, StreamStats* inputStats = nullptr,
           StreamStats* outputStats = nullptr);
  // The figures so far, the window being filled included.
  LiftFigures Figures() const;

 private:
  struct Window {
    double programme = 0.0;  // sums of squares
    double output = 0.0;
    double reference = 0.0;
    std::size_t frames = 0;
    bool audible = false;
  };
  void CloseWindow();
  // The stretch of the last windows (up to sustainedWindows_ of them).
  void MeasureStretch();

  double rate_;
  std::size_t windowFrames_;
  std::size_t sustainedWindows_;
  bool hasReference_ = false;
  Window open_;  // the window being filled
  // The last sustainedWindows_ windows, a ring.
  std::vector<Window> recent_;
  std::size_t closed_ = 0;
  LiftFigures figures_;
  double liftSum_ = 0.0;
  std::size_t audibleWindows_ = 0;
};

}  // namespace zvk_host
