/*
 * Measures, in decibels, how much louder the output is than the programme, over short windows and
 * over sliding stretches of them. Add splits incoming blocks at window boundaries and lets
 * StreamStats extend the open window's sums; a full window goes through CloseWindow, which updates
 * the per-window figures, stores it in the ring and, once the ring is full, has MeasureStretch
 * scan it. Figures finishes a copy, so it can be asked for in the middle of a run. Block sizes do
 * not affect where windows begin or end.
 */
#include "host/lift_meter.h"

#include <algorithm>
#include <cmath>

namespace zvk_host {
namespace {

// A window whose output is silent over an audible programme counts as this
// far down rather than as minus infinity, which no mean survives.
constexpr double kDeepestLiftDb = -120.0;

// Silence gives minus infinity without calling log10 on zero; callers clamp it where a sum or mean
// follows.
double PowerDb(double meanSquare) {
  return meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) : -INFINITY;
}

}  // namespace

// At 48000 Hz a window is 4800 frames and a stretch 10 windows. The minimum of one frame matters
// because a window of zero frames would keep the loop in Add from advancing.
LiftMeter::LiftMeter(std::uint32_t sampleRate)
    : rate_(sampleRate),
      windowFrames_(std::max<std::size_t>(
          1, static_cast<std::size_t>(std::lround(sampleRate * kLiftWindowSeconds)))),
      sustainedWindows_(
          static_cast<std::size_t>(std::lround(kSustainedLiftSeconds / kLiftWindowSeconds))),
      recent_(sustainedWindows_) {
  // NaN stands for "not measured yet"; the first real value replaces it instead of being compared
  // with it.
  figures_.meanDb = NAN;
  figures_.maxDb = NAN;
  figures_.sustainedDb = NAN;
  figures_.referenceLoudestDbfs = NAN;
}

void LiftMeter::Add(const float* input, int inputChannels, int programmeFirst, int programmeCount,
                    int reference, const float* output, int outputChannels, std::size_t frames,
                    int referenceCount, StreamStats* inputStats, StreamStats* outputStats) {
  hasReference_ = hasReference_ || reference >= 0;
  const auto inStride = static_cast<std::size_t>(inputChannels);
  const auto outStride = static_cast<std::size_t>(outputChannels);
  // Window by window: each stretch's sums go on from the open window's.
  for (std::size_t done = 0; done < frames;) {
    // Never crosses a window's end: with 4000 of 4800 frames filled, a block of 1000 is taken as
    // 800 and then 200.
    const std::size_t count = std::min(frames - done, windowFrames_ - open_.frames);
    LiftSums sums{programmeFirst,  programmeCount, reference,      referenceCount,
                  open_.programme, open_.output,   open_.reference};
    const float* in = input + done * inStride;
    const float* out = output + done * outStride;
    const auto n = static_cast<std::int64_t>(count);
    // Both pointers are needed for the joint pass; with just one set, neither statistic is
    // updated.
    if (inputStats != nullptr && outputStats != nullptr) {
      StreamStats::AddBoth(*inputStats, in, *outputStats, out, n, &sums);
    } else {
      StreamStats::AddLift(in, inputChannels, out, outputChannels, n, sums);
    }
    open_.programme = sums.programme;
    open_.output = sums.output;
    open_.reference = sums.referenceSum;
    open_.frames += count;
    done += count;
    if (open_.frames == windowFrames_) CloseWindow();
  }
}

void LiftMeter::CloseWindow() {
  Window& w = open_;
  // An empty window changes nothing, so Figures can close unconditionally even when a run ended
  // exactly on a boundary.
  if (w.frames == 0) return;
  const auto n = static_cast<double>(w.frames);
  w.audible = PowerDb(w.programme / n) >= kLiftGateDbfs;
  if (w.audible) {
    // Passing the gate means the programme sum is above zero, so the ratio is defined.
    const double lift = std::max(kDeepestLiftDb, PowerDb(w.output / w.programme));
    const double seconds = n / rate_;
    figures_.audibleSeconds += seconds;
    liftSum_ += lift;
    ++audibleWindows_;
    figures_.maxDb = audibleWindows_ == 1 ? lift : std::max(figures_.maxDb, lift);
    if (lift > kLiftShownDb) figures_.secondsAboveShown += seconds;
  }
  // The slot is the running count modulo the ring size, so the eleventh window of a ten-window
  // ring overwrites the first.
  recent_[closed_ % sustainedWindows_] = w;
  ++closed_;
  w = Window{};
  if (closed_ >= sustainedWindows_) MeasureStretch();
}

void LiftMeter::MeasureStretch() {
  // Order in the ring is irrelevant to sums. Reference energy counts in every window, programme
  // and output energy only in audible ones.
  const std::size_t count = std::min(closed_, sustainedWindows_);
  double programme = 0.0, output = 0.0, reference = 0.0;
  std::size_t audible = 0, frames = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Window& w = recent_[i];
    reference += w.reference;
    frames += w.frames;
    if (!w.audible) continue;
    programme += w.programme;
    output += w.output;
    ++audible;
  }
  // Mostly audible: a stretch of pauses with one word in it is no
  // sustained lift.
  if (2 * audible >= count && audible > 0) {
    // Five audible windows of ten are enough. The lift comes from summed energy, so loud windows
    // weigh more than in the mean of decibels.
    const double lift = std::max(kDeepestLiftDb, PowerDb(output / programme));
    figures_.sustainedDb =
        std::isnan(figures_.sustainedDb) ? lift : std::max(figures_.sustainedDb, lift);
  }
  if (hasReference_ && frames > 0) {
    const double level = PowerDb(reference / static_cast<double>(frames));
    figures_.referenceLoudestDbfs = std::isnan(figures_.referenceLoudestDbfs)
                                        ? level
                                        : std::max(figures_.referenceLoudestDbfs, level);
  }
}

LiftFigures LiftMeter::Figures() const {
  LiftMeter last = *this;
  // Read before the copy closes its partial window, since that closing may itself complete and
  // measure the first stretch.
  const bool stretchMeasured = closed_ >= sustainedWindows_;
  last.CloseWindow();
  // Shorter than one stretch: the whole is the stretch.
  if (!stretchMeasured && last.closed_ < sustainedWindows_) last.MeasureStretch();
  LiftFigures figures = last.figures_;
  figures.meanDb =
      last.audibleWindows_ == 0 ? NAN : last.liftSum_ / static_cast<double>(last.audibleWindows_);
  return figures;
}

}  // namespace zvk_host
