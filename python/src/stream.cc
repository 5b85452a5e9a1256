#include "python/src/stream.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "adapter/inspect.h"
#include "host/parameter_setting.h"
#include "host/signal_stats.h"
#include "interface/parameter_table.h"

namespace zvk_python {
namespace {

// Which channels of a buffer are the primary and the reference, and
// whether the primary is the companion's (independent channels), for the
// trace; the same roles zvk-process traces.
struct Roles {
  int primary;
  int reference;  // -1: the engine hears a silent reference
  bool companion;
};

Roles RolesFor(Layout layout, bool independent) {
  switch (layout) {
    case Layout::TwoChannel:
      return independent ? Roles{0, -1, false} : Roles{1, 0, false};
    case Layout::Pair:
    case Layout::PairInterleaved:
      return independent ? Roles{1, -1, true} : Roles{1, 0, false};
    default:
      return {0, -1, false};
  }
}

// Channel 1 of `frames` interleaved two-channel frames, four frames a step.
void CopySecondChannel(const float* interleaved, std::size_t frames, float* out) {
  std::size_t k = 0;
#if defined(__SSE2__)
  for (; k + 4 <= frames; k += 4) {
    const __m128 first = _mm_loadu_ps(interleaved + 2 * k);
    const __m128 second = _mm_loadu_ps(interleaved + 2 * k + 4);
    _mm_storeu_ps(out + k, _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
  }
#endif
  for (; k < frames; ++k) out[k] = interleaved[2 * k + 1];
}

}  // namespace

int InputChannels(Layout layout) { return layout == Layout::Mono ? 1 : 2; }

int SampleChannels(Layout layout) {
  switch (layout) {
    case Layout::Mono:
    case Layout::Pair:
    case Layout::MonoOverStereo:
      return 1;
    default:
      return 2;
  }
}

int ReferenceChannels(Layout layout) {
  switch (layout) {
    case Layout::Pair:
    case Layout::StereoPair:
      return 1;
    case Layout::StereoReferences:
    case Layout::MonoOverStereo:
      return 2;
    default:
      return 0;
  }
}

int OutputChannels(Layout layout) {
  switch (layout) {
    case Layout::TwoChannel:
    case Layout::Stereo:
    case Layout::StereoPair:
    case Layout::StereoReferences:
      return 2;
    default:
      return 1;
  }
}

bool IsStereo(Layout layout) {
  return layout == Layout::Stereo || layout == Layout::StereoPair ||
         layout == Layout::StereoReferences || layout == Layout::MonoOverStereo;
}

Stream::Stream(std::uint32_t sampleRate, std::uint32_t bufferFrames)
    : sampleRate_(sampleRate), bufferFrames_(bufferFrames) {
  if (sampleRate == 0) throw std::invalid_argument("the sample rate must be above 0 Hz");
  if (bufferFrames == 0 || bufferFrames > zvk_host::kMaxBufferFrames) {
    throw std::invalid_argument("buffer must be a whole number of frames from 1 to " +
                                std::to_string(zvk_host::kMaxBufferFrames));
  }
  NewInstance(1);
}

void Stream::NewInstance(std::uint32_t channels) {
  auto host = std::make_unique<zvk_host::ModuleHost>();
  if (!host->Initialize(sampleRate_, channels)) {
    throw std::runtime_error("the module refused a stream of " + std::to_string(channels) +
                             " channel(s) at " + std::to_string(sampleRate_) + " Hz");
  }
  for (const auto& [id, value] : settings_) host->Set(id, value);
  host_ = std::move(host);
}

std::int32_t Stream::Set(std::uint32_t id, std::int32_t value) {
  if (id >= kParameterCount) throw std::invalid_argument("no parameter " + std::to_string(id));
  std::lock_guard<std::mutex> lock(mutex_);
  // A pair's buffer layout is the stream's own (channel after channel); the
  // setting is kept for the next stream and reads back as set.
  const bool keepLayout = id == ParamPlanarInput && layout_ == Layout::Pair;
  if (!keepLayout && !host_->Set(id, value)) {
    throw std::runtime_error("the module refused parameter " +
                             std::string(zvk_parameters::kParameters[id].name));
  }
  // The latest value of each id, in the order of the latest sets, is what
  // a fresh instance is given again after a reset.
  std::erase_if(settings_, [id](const auto& setting) { return setting.first == id; });
  settings_.emplace_back(id, value);
  independent_ = SwitchOn(ParamIndependentChannels);
  std::optional<std::int32_t> held = keepLayout ? std::nullopt : host_->Get(id);
  return held ? *held : static_cast<std::int32_t>(value != 0);
}

std::int32_t Stream::Get(std::uint32_t id) {
  if (id >= kParameterCount) throw std::invalid_argument("no parameter " + std::to_string(id));
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::optional<std::int32_t> held = host_->Get(id)) return *held;
  // Write-only switches: what was set, as a switch.
  for (const auto& [setId, value] : settings_) {
    if (setId == id) return value != 0;
  }
  return zvk_parameters::kParameters[id].defaultValue;
}

std::vector<std::pair<std::uint32_t, std::int32_t>> Stream::Settings() {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

void Stream::SetTwoChannelReading(TwoChannelReading reading) {
  std::lock_guard<std::mutex> lock(mutex_);
  reading_ = reading;
}

Layout Stream::TwoChannelLayout() const {
  const TwoChannelReading reading = reading_;
  if (reading == TwoChannelReading::Linked) return Layout::TwoChannel;
  if (reading == TwoChannelReading::Stereo) return Layout::Stereo;
  return independent_ ? Layout::TwoChannel : Layout::Stereo;
}

bool Stream::SwitchOn(std::uint32_t id) const {
  bool on = false;
  for (const auto& [setId, value] : settings_) {
    if (setId == id) on = value != 0;
  }
  return on;
}

void Stream::StartStream(Layout layout) {
  if (IsStereo(layout) && SwitchOn(ParamIndependentChannels)) {
    throw std::invalid_argument(
        "independent_channels=1 processes each channel alone, against silence, and a stereo "
        "programme is levelled as one image" +
        std::string(layout == Layout::Stereo
                        ? "; leave out layout='stereo' to process the channels independently"
                        : " against its reference; leave out independent_channels"));
  }
  // The instance made at construction or reset is a fresh mono stream;
  // two channels need their own Initialize, and a fresh instance keeps the
  // settings' order exactly as on a new stream.
  if (InputChannels(layout) != 1) NewInstance(static_cast<std::uint32_t>(InputChannels(layout)));
  layout_ = layout;
  if (IsStereo(layout)) {
    // Planar: a buffer of each channel in, left and right out.
    held_.assign(static_cast<std::size_t>(bufferFrames_) * (2 + ReferenceChannels(layout)), 0.0f);
    processed_.assign(static_cast<std::size_t>(bufferFrames_) * 2, 0.0f);
    return;
  }
  // A primary with a reference goes to the module channel after channel,
  // the reference first: two plain copies into the held buffer instead of
  // an interleaving one, and none inside the module.
  if (layout == Layout::Pair) host_->Set(ParamPlanarInput, 1);
  held_.assign(static_cast<std::size_t>(bufferFrames_) * InputChannels(layout), 0.0f);
  // Only a layout that returns the primary alone needs the module's whole output.
  processed_.assign(OutputChannels(layout) == InputChannels(layout) ? 0 : held_.size(), 0.0f);
}

std::size_t Stream::CompleteFrames(std::size_t frames, bool flush) const {
  if (frames == 0) return flush ? heldFrames_ : 0;
  const std::size_t buffer = bufferFrames_;
  return flush ? heldFrames_ + frames : (heldFrames_ + frames) / buffer * buffer;
}

std::optional<std::size_t> Stream::OutputFrames(Layout layout, std::size_t frames, bool flush) {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  if (layout_ != Layout::None && layout_ != layout && frames > 0) return std::nullopt;
  return CompleteFrames(frames, flush);
}

void Stream::Process(Layout layout, const float* samples, const float* reference,
                     std::size_t frames, Samples& out, bool flush) {
  if (layout == Layout::None) throw std::invalid_argument("no layout");
  std::lock_guard<std::mutex> lock(mutex_);
  // The layout the output is counted in: the stream's, or this call's for
  // the call that fixes it.
  const Layout counted = layout_ == Layout::None ? layout : layout_.load();
  const std::size_t at = out.size();
  out.resize(at +
             CompleteFrames(frames, flush) * static_cast<std::size_t>(OutputChannels(counted)));
  Sink sink{out.data() + at};
  ProcessLocked(layout, samples, reference, frames, sink, flush);
}

Stream::Written Stream::Process(Layout layout, const float* samples, const float* reference,
                                std::size_t frames, float* out, std::size_t capacity, bool flush) {
  if (layout == Layout::None) throw std::invalid_argument("no layout");
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t complete = CompleteFrames(frames, flush);
  if (complete != capacity) return {false, complete};
  Sink sink{out};
  ProcessLocked(layout, samples, reference, frames, sink, flush);
  return {true, complete};
}

void Stream::ProcessLocked(Layout layout, const float* samples, const float* reference,
                           std::size_t frames, Sink& out, bool flush) {
  if (frames == 0) {
    if (flush) FlushHeld(out);
    return;
  }
  if (layout_ == Layout::None) {
    StartStream(layout);
  } else if (layout != layout_) {
    throw std::invalid_argument(
        "this stream's layout is the one its first call gave; reset() starts a new stream");
  }
  const std::size_t channels = static_cast<std::size_t>(InputChannels(layout_));
  const std::size_t buffer = bufferFrames_;

  // Copies `count` frames from frame `from` of the input to the held buffer:
  // interleaved, or for a pair the reference in its first half and the
  // primary in its second.
  auto hold = [&](std::size_t from, std::size_t count) {
    if (IsStereo(layout_)) {
      // Planar, whatever the caller's arrays interleave.
      const std::size_t width = static_cast<std::size_t>(SampleChannels(layout_));
      const std::size_t references = static_cast<std::size_t>(ReferenceChannels(layout_));
      for (std::size_t k = 0; k < count; ++k) {
        const float* frame = samples + (from + k) * width;
        held_[heldFrames_ + k] = frame[0];
        held_[buffer + heldFrames_ + k] = frame[width - 1];
        for (std::size_t c = 0; c < references; ++c) {
          held_[(2 + c) * buffer + heldFrames_ + k] = reference[(from + k) * references + c];
        }
      }
    } else if (layout_ == Layout::Pair) {
      std::copy(reference + from, reference + from + count, held_.data() + heldFrames_);
      std::copy(samples + from, samples + from + count, held_.data() + buffer + heldFrames_);
    } else {
      std::copy(samples + from * channels, samples + (from + count) * channels,
                held_.data() + heldFrames_ * channels);
    }
    heldFrames_ += count;
  };

  std::size_t at = 0;
  if (heldFrames_ > 0) {
    const std::size_t take = std::min(buffer - heldFrames_, frames);
    hold(0, take);
    at = take;
    if (heldFrames_ == buffer) FlushHeld(out);
  }
  for (; frames - at >= buffer; at += buffer) {
    if (layout_ == Layout::Pair || IsStereo(layout_)) {
      hold(at, buffer);
      FlushHeld(out);
    } else {
      // Already in the module's layout: read straight from the caller's array.
      RunBuffer(samples + at * channels, bufferFrames_, out);
    }
  }
  if (at < frames) hold(at, frames - at);
  framesIn_ += frames;
  if (flush) FlushHeld(out);
}

bool Stream::ProcessBuffer(const float* input, std::uint32_t frames, float* output) {
  // The held buffer is the stream's own scratch, which the module may work
  // in (it does with planar input, the pair's layout). The caller's arrays
  // go through ModuleHost, which hands the module a copy.
  if (input == held_.data() && (layout_ == Layout::Pair || !SwitchOn(ParamPlanarInput))) {
    return host_->instance()->Process(held_.data(), frames, output);
  }
  return host_->Process(input, frames, output);
}

void Stream::RunBuffer(const float* input, std::uint32_t frames, Sink& out) {
  const std::size_t channels = static_cast<std::size_t>(InputChannels(layout_));
  const Roles roles = RolesFor(layout_, SwitchOn(ParamIndependentChannels));
  zvk_host::TraceRow row{};
  if (tracing_) {
    // Before processing: the module may work in a pair's held buffer.
    const auto level = [&](int channel) {
      if (channel < 0) return 0.0;
      if (layout_ == Layout::Pair) {
        return zvk_host::BufferRms(input + static_cast<std::size_t>(channel) * frames, frames, 1,
                                   0);
      }
      return zvk_host::BufferRms(input, frames, static_cast<int>(channels), channel);
    };
    row.primaryRms = level(roles.primary);
    row.referenceRms = level(roles.reference);
  }
  const std::size_t outChannels = static_cast<std::size_t>(OutputChannels(layout_));
  float* const target = out.data + out.frames * outChannels;
  const float* output = nullptr;
  bool processed = false;
  if (outChannels == channels) {
    // Straight into the caller's output.
    processed = ProcessBuffer(input, frames, target);
    output = target;
  } else {
    processed = ProcessBuffer(input, frames, processed_.data());
    // The processed primary, channel 1 (linked mode copies it to channel 0).
    CopySecondChannel(processed_.data(), frames, target);
    output = processed_.data();
  }
  if (!processed) throw std::runtime_error("the module failed to process a buffer");
  out.frames += frames;
  if (tracing_) {
    row.time = static_cast<double>(framesProcessed_) / sampleRate_;
    row.frames = frames;
    row.outputRms = zvk_host::BufferRms(output, frames, static_cast<int>(channels), roles.primary);
    if (!ZVKInspectEngine(host_->instance(), roles.companion, frames, &row.engine)) {
      throw std::runtime_error("the engine cannot be inspected");
    }
    trace_.push_back(row);
  }
  framesProcessed_ += frames;
}

void Stream::RunStereoBuffer(std::uint32_t frames, Sink& out) {
  const std::size_t n = frames;
  const std::size_t buffer = bufferFrames_;
  const int references = ReferenceChannels(layout_);
  const float* left = held_.data();
  const float* right = held_.data() + buffer;
  const float* reference[2] = {references > 0 ? held_.data() + 2 * buffer : nullptr,
                               references > 1 ? held_.data() + 3 * buffer : nullptr};
  float* outLeft = processed_.data();
  float* outRight = processed_.data() + buffer;
  // A mono programme goes in as both channels, and comes out of the left.
  const bool stereoProgramme = layout_ != Layout::MonoOverStereo;
  const float* programme[2] = {left, stereoProgramme ? right : left};
  if (!host_->ProcessStereo(
          {{programme[0], programme[1]}, {reference[0], reference[1]}, {outLeft, outRight}},
          frames)) {
    throw std::runtime_error("the module failed to process a buffer");
  }
  const std::size_t outChannels = static_cast<std::size_t>(OutputChannels(layout_));
  float* const target = out.data + out.frames * outChannels;
  if (outChannels == 2) {
    for (std::size_t k = 0; k < n; ++k) {
      target[2 * k] = outLeft[k];
      target[2 * k + 1] = outRight[k];
    }
  } else {
    std::copy(outLeft, outLeft + n, target);
  }
  out.frames += n;
  if (tracing_) {
    // The programme over its channels, the reference as the module hears
    // it (a stereo one folded to its mean), as zvk-process traces them.
    const auto power = [n](const float* x) {
      double sum = 0.0;
      for (std::size_t k = 0; k < n; ++k) sum += static_cast<double>(x[k]) * x[k];
      return sum;
    };
    const double count = static_cast<double>(n);
    zvk_host::TraceRow row{};
    row.time = static_cast<double>(framesProcessed_) / sampleRate_;
    row.frames = frames;
    row.primaryRms = stereoProgramme ? std::sqrt((power(left) + power(right)) / (2 * count))
                                     : std::sqrt(power(left) / count);
    if (references == 1) {
      row.referenceRms = std::sqrt(power(reference[0]) / count);
    } else if (references == 2) {
      double sum = 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        const float heard = (reference[0][k] + reference[1][k]) * 0.5f;
        sum += static_cast<double>(heard) * heard;
      }
      row.referenceRms = std::sqrt(sum / count);
    }
    row.outputRms = stereoProgramme ? std::sqrt((power(outLeft) + power(outRight)) / (2 * count))
                                    : std::sqrt(power(outLeft) / count);
    if (!ZVKInspectEngine(host_->instance(), false, frames, &row.engine)) {
      throw std::runtime_error("the engine cannot be inspected");
    }
    trace_.push_back(row);
  }
  framesProcessed_ += frames;
}

void Stream::Flush(Samples& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t at = out.size();
  out.resize(at + heldFrames_ * static_cast<std::size_t>(OutputChannels(layout_)));
  Sink sink{out.data() + at};
  FlushHeld(sink);
}

void Stream::FlushHeld(Sink& out) {
  if (heldFrames_ == 0) return;
  if (IsStereo(layout_)) {
    RunStereoBuffer(static_cast<std::uint32_t>(heldFrames_), out);
    heldFrames_ = 0;
    return;
  }
  if (layout_ == Layout::Pair && heldFrames_ < bufferFrames_) {
    // Channel after channel for a shorter call: the primary follows the
    // reference's last frame.
    std::copy(held_.begin() + bufferFrames_, held_.begin() + bufferFrames_ + heldFrames_,
              held_.begin() + heldFrames_);
  }
  RunBuffer(held_.data(), static_cast<std::uint32_t>(heldFrames_), out);
  heldFrames_ = 0;
}

void Stream::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  NewInstance(1);
  layout_ = Layout::None;
  heldFrames_ = 0;
  framesIn_ = 0;
  framesProcessed_ = 0;
  trace_.clear();
}

std::size_t Stream::heldFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return heldFrames_;
}

std::uint64_t Stream::framesIn() {
  std::lock_guard<std::mutex> lock(mutex_);
  return framesIn_;
}

void Stream::SetTracing(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  tracing_ = on;
}

std::vector<zvk_host::TraceRow> Stream::TakeTrace(bool clear) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!clear) return trace_;
  std::vector<zvk_host::TraceRow> rows;
  rows.swap(trace_);
  return rows;
}

}  // namespace zvk_python
