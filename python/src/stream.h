// One stream of the module for the Python binding. The module's output
// depends on its host buffer size, so the stream hands it fixed buffers
// whatever the caller's chunks are: frames that do not fill a buffer are
// held until the next call or Flush(). Any sequence of chunks then gives
// exactly what one call over the whole signal gives, and what zvk-process
// gives with the same --buffer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "host/module_host.h"
#include "host/trace_writer.h"

namespace zvk_python {

// How the caller's samples map onto the module's channels.
enum class Layout {
  None,             // no stream yet
  Mono,             // one channel in, one out
  TwoChannel,       // the module's two-channel layout: ch0 the reference, ch1 the primary
  Pair,             // separate primary and reference in, the primary out
  PairInterleaved,  // reference and primary interleaved in, the primary out
  // The stereo mode (ZVKProcessStereo), the programme levelled as one image:
  Stereo,            // a stereo programme interleaved, against silence; stereo out
  StereoPair,        // a stereo programme and a mono reference apart; stereo out
  StereoReferences,  // a stereo programme and a stereo reference, each interleaved; stereo out
  MonoOverStereo,    // a mono primary and a stereo reference interleaved; the primary out
};

// How a two-channel programme without a reference is read: as the stream
// says, the module's layout, or stereo unless the independent switch is on.
enum class TwoChannelReading { Auto, Stereo, Linked };

// Output samples: a vector whose resize leaves new floats uninitialised,
// since the module writes every sample of its output.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using Samples = std::vector<float, UninitialisedAllocator<float>>;

// The channels the module is initialised with; per frame of the samples
// array, of the separate reference array (0 for none) and of the output.
int InputChannels(Layout layout);
int SampleChannels(Layout layout);
int ReferenceChannels(Layout layout);
int OutputChannels(Layout layout);
bool IsStereo(Layout layout);

class Stream {
 public:
  // Throws std::invalid_argument for a rate of 0 or a buffer outside 1 to
  // kMaxBufferFrames, std::runtime_error when the module gives no instance.
  Stream(std::uint32_t sampleRate, std::uint32_t bufferFrames);

  std::uint32_t sampleRate() const { return sampleRate_; }
  std::uint32_t bufferFrames() const { return bufferFrames_; }

  // Sets parameter `id` (0 to 16) now and for every stream after a reset;
  // returns what the module holds afterwards.
  std::int32_t Set(std::uint32_t id, std::int32_t value);
  // The module's read-back; the value last set for the write-only ids.
  std::int32_t Get(std::uint32_t id);
  // Every id set so far with its latest value, in the order of the sets.
  std::vector<std::pair<std::uint32_t, std::int32_t>> Settings();

  // How this stream and every one after a reset reads a two-channel
  // programme without a reference; Auto until set.
  void SetTwoChannelReading(TwoChannelReading reading);
  TwoChannelReading twoChannelReading() const { return reading_; }
  // The layout of such a call: TwoChannel for Linked, or for Auto with the
  // independent switch on; else Stereo. Takes no lock.
  Layout TwoChannelLayout() const;

  // Feeds `frames` frames: `samples` holds them in the layout's input
  // channels (interleaved), or the primary alone for Pair, whose reference
  // is `reference`. Appends the output of every buffer completed to `out`.
  // The first call after construction or Reset fixes the layout; another
  // layout then throws std::invalid_argument. With `flush`, the frames still
  // held afterwards are processed too, as by Flush() under the same lock.
  void Process(Layout layout, const float* samples, const float* reference, std::size_t frames,
               Samples& out, bool flush = false);
  // The same call writing into `out`, which holds `capacity` output frames.
  // It runs only when its output is exactly that long: `written` says
  // whether it ran, `frames` how long its output is.
  struct Written {
    bool written;
    std::size_t frames;
  };
  Written Process(Layout layout, const float* samples, const float* reference, std::size_t frames,
                  float* out, std::size_t capacity, bool flush);
  // The output frames such a call gives, when the stream's layout is
  // `layout` or none yet; nothing while another thread is in a call of
  // this stream, or for another layout.
  std::optional<std::size_t> OutputFrames(Layout layout, std::size_t frames, bool flush);
  // Processes the frames held back as one shorter buffer and appends them.
  void Flush(Samples& out);
  // Drops the held frames and the trace and starts afresh with the settings.
  void Reset();

  // Readable without waiting for a call in progress on another thread.
  Layout layout() const { return layout_; }
  std::size_t heldFrames();
  // Frames taken in since construction or Reset.
  std::uint64_t framesIn();

  // With tracing on, one row per buffer the module processes.
  void SetTracing(bool on);
  std::vector<zvk_host::TraceRow> TakeTrace(bool clear);

 private:
  void StartStream(Layout layout);
  void NewInstance(std::uint32_t channels);
  // Where a call's output goes: `data` has room for the whole call's
  // output, `frames` of it written so far.
  struct Sink {
    float* data;
    std::size_t frames = 0;
  };
  // The output frames a call of `frames` frames gives, under the lock.
  std::size_t CompleteFrames(std::size_t frames, bool flush) const;
  // Process's work under the lock, for a sink with room for it all.
  void ProcessLocked(Layout layout, const float* samples, const float* reference,
                     std::size_t frames, Sink& out, bool flush);
  // Processes `frames` frames of `input`: interleaved, or a pair's held
  // buffer channel after channel.
  void RunBuffer(const float* input, std::uint32_t frames, Sink& out);
  // A stereo layout's held buffer, `frames` frames of each channel.
  void RunStereoBuffer(std::uint32_t frames, Sink& out);
  bool ProcessBuffer(const float* input, std::uint32_t frames, float* output);
  void FlushHeld(Sink& out);
  // Whether the latest set of the switch `id` turned it on.
  bool SwitchOn(std::uint32_t id) const;

  std::mutex mutex_;
  const std::uint32_t sampleRate_;
  const std::uint32_t bufferFrames_;
  std::unique_ptr<zvk_host::ModuleHost> host_;
  std::vector<std::pair<std::uint32_t, std::int32_t>> settings_;
  // Written under the lock, read without it by layout().
  std::atomic<Layout> layout_ = Layout::None;
  // Read without the lock by TwoChannelLayout(): the reading asked for and
  // whether the settings leave the independent switch on.
  std::atomic<TwoChannelReading> reading_ = TwoChannelReading::Auto;
  std::atomic<bool> independent_ = false;
  // Input frames of an unfilled buffer: interleaved, or for a pair the
  // reference in the first half and the primary in the second, or for a
  // stereo layout one buffer of each channel: left, right, the reference's
  // first and second.
  std::vector<float> held_;
  std::size_t heldFrames_ = 0;
  // The module's interleaved output of one buffer; a stereo layout's left
  // and right output, one after the other.
  std::vector<float> processed_;
  std::uint64_t framesIn_ = 0;
  std::uint64_t framesProcessed_ = 0;
  bool tracing_ = false;
  std::vector<zvk_host::TraceRow> trace_;
};

}  // namespace zvk_python
