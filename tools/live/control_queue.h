// A fixed-size single-producer, single-consumer queue of parameter settings:
// the control thread pushes, the real-time thread pops before each quantum.
// No allocation and no lock on either side.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zvk_live {

struct ControlChange {
  std::uint32_t id;
  std::int32_t value;
};

class ControlQueue {
 public:
  static constexpr std::size_t kCapacity = 64;

  // False when the queue is full (the consumer has not run for a while).
  bool Push(ControlChange change) {
    std::size_t tail = tail_.load(std::memory_order_relaxed);
    std::size_t next = (tail + 1) % kCapacity;
    if (next == head_.load(std::memory_order_acquire)) return false;
    slots_[tail] = change;
    tail_.store(next, std::memory_order_release);
    return true;
  }

  bool Pop(ControlChange* change) {
    std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    *change = slots_[head];
    head_.store((head + 1) % kCapacity, std::memory_order_release);
    return true;
  }

 private:
  std::array<ControlChange, kCapacity> slots_{};
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
};

}  // namespace zvk_live
