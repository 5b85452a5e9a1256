// The microphone's samples on their way to the leveller: a fixed ring that
// the capture callback fills and each processed quantum drains. A source may
// deliver in pieces of its own size (the echo canceller works in 10 ms), so
// the ring is a small jitter buffer: reading starts once a quantum and the
// largest piece seen (at least half a quantum) are queued, and then takes a
// quantum each time. Until then, and for what is missing when the source
// stops (the microphone is gone), the reference is silence; a backlog of
// more than twice that plus a quantum goes back to the start level, so the
// reference lags the programme by a few quanta at most.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zvk_live {

class ReferenceRing {
 public:
  static constexpr std::size_t kCapacity = 1 << 15;  // frames; above any quantum

  // Frames that do not fit are dropped.
  void Write(const float* samples, std::size_t frames) {
    std::size_t head = head_.load(std::memory_order_acquire);
    std::size_t tail = tail_.load(std::memory_order_relaxed);
    std::size_t room = kCapacity - 1 - (tail - head);
    if (frames > room) frames = room;
    if (frames > piece_.load(std::memory_order_relaxed)) {
      piece_.store(frames, std::memory_order_relaxed);
    }
    for (std::size_t i = 0; i < frames; ++i) slots_[(tail + i) % kCapacity] = samples[i];
    tail_.store(tail + frames, std::memory_order_release);
  }

  // Fills out[0..frames): silence first for what is missing, then the
  // oldest frames kept.
  void Read(float* out, std::size_t frames) {
    std::size_t tail = tail_.load(std::memory_order_acquire);
    std::size_t head = head_.load(std::memory_order_relaxed);
    std::size_t available = tail - head;
    std::size_t piece = piece_.load(std::memory_order_relaxed);
    std::size_t start = frames + (piece > frames / 2 ? piece : frames / 2);
    if (available > 2 * start + frames) {
      head += available - start;
      available = start;
    }
    if (!flowing_ && available < start) {
      for (std::size_t i = 0; i < frames; ++i) out[i] = 0.0f;
      head_.store(head, std::memory_order_release);
      return;
    }
    flowing_ = available >= frames;
    std::size_t taken = available < frames ? available : frames;
    std::size_t missing = frames - taken;
    for (std::size_t i = 0; i < missing; ++i) out[i] = 0.0f;
    for (std::size_t i = 0; i < taken; ++i) out[missing + i] = slots_[(head + i) % kCapacity];
    head_.store(head + taken, std::memory_order_release);
  }

 private:
  std::array<float, kCapacity> slots_{};
  std::atomic<std::size_t> head_{0};   // frames read, ever
  std::atomic<std::size_t> tail_{0};   // frames written, ever
  std::atomic<std::size_t> piece_{0};  // the largest piece written
  bool flowing_ = false;               // the reader's own: primed and not run dry
};

}  // namespace zvk_live
