// The editor's edits on their way to the host as CLAP events: the UI thread
// pushes, whoever runs the plugin's process or flush takes them out (the
// host never runs both at once). A ring of fixed size with one writer and
// one reader: no lock, no allocation; when it is full an edit's event is
// dropped (the value itself has reached the core already, and the next
// edit's event carries the control's newest value).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace zvk_clap {

struct HostEdit {
  enum Kind : std::uint16_t { Begin, Value, End } kind = Value;
  std::uint32_t id = 0;
  double value = 0.0;
};

class HostEdits {
 public:
  // UI thread.
  bool Push(const HostEdit& edit) {
    const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) >= kCapacity) return false;
    ring_[tail % kCapacity] = edit;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  // The process or flush call.
  bool Pop(HostEdit* edit) {
    const std::uint32_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    *edit = ring_[head % kCapacity];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

 private:
  static constexpr std::uint32_t kCapacity = 256;
  std::array<HostEdit, kCapacity> ring_{};
  std::atomic<std::uint32_t> head_{0};
  std::atomic<std::uint32_t> tail_{0};
};

}  // namespace zvk_clap
