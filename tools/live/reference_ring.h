// The microphone's samples on their way to the leveller: a fixed ring that
// the capture callback fills and each processed quantum drains. A quantum
// that finds too little takes silence for the missing frames (the
// microphone is gone or late); a backlog beyond one quantum is dropped, so
// the reference never lags the programme by more than that.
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
    for (std::size_t i = 0; i < frames; ++i) slots_[(tail + i) % kCapacity] = samples[i];
    tail_.store(tail + frames, std::memory_order_release);
  }

  // Fills out[0..frames): silence first for what is missing, then the
  // oldest frames kept.
  void Read(float* out, std::size_t frames) {
    std::size_t tail = tail_.load(std::memory_order_acquire);
    std::size_t head = head_.load(std::memory_order_relaxed);
    std::size_t available = tail - head;
    if (available > 2 * frames) {
      head += available - 2 * frames;
      available = 2 * frames;
    }
    std::size_t taken = available < frames ? available : frames;
    std::size_t missing = frames - taken;
    for (std::size_t i = 0; i < missing; ++i) out[i] = 0.0f;
    for (std::size_t i = 0; i < taken; ++i) out[missing + i] = slots_[(head + i) % kCapacity];
    head_.store(head + taken, std::memory_order_release);
  }

 private:
  std::array<float, kCapacity> slots_{};
  std::atomic<std::size_t> head_{0};  // frames read, ever
  std::atomic<std::size_t> tail_{0};  // frames written, ever
};

}  // namespace zvk_live
