// The meters an editor draws, from the audio thread to any other thread
// without a lock: one writer (the audio thread, every meter interval) and
// any number of readers. A sequence count around the values tells a reader
// that it read a whole snapshot: odd while a write is under way, and the
// same before and after the values when nothing changed meanwhile. The
// writer never waits and never reads what a reader did; a reader that
// meets a write under way tries again a bounded number of times.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace zvk_daw {

inline constexpr int kEditorBandCount = 7;
// The floor of the reference meter: silence and anything quieter read this.
inline constexpr float kReferenceMeterFloorDb = -120.0f;

struct MeterSnapshot {
  float referenceDb = kReferenceMeterFloorDb;    // RMS of the reference over the interval, dBFS
  float liftDb = 0.0f;                           // the lift meter (kMeterLiftDb)
  float gainState = -1.0f;                       // 0..8, -1 before any block
  std::array<float, kEditorBandCount> bandDb{};  // each band's applied gain, dB
  std::uint32_t count = 0;                       // snapshots written since the start
};

class MeterChannel {
 public:
  MeterChannel() {
    const MeterSnapshot initial;
    Store(0, initial.referenceDb);
    Store(1, initial.liftDb);
    Store(2, initial.gainState);
    for (int i = 0; i < kEditorBandCount; ++i) Store(3 + i, initial.bandDb[i]);
  }

  // Audio thread only.
  void Write(const MeterSnapshot& snapshot) {
    const std::uint32_t sequence = sequence_.load(std::memory_order_relaxed);
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    Store(0, snapshot.referenceDb);
    Store(1, snapshot.liftDb);
    Store(2, snapshot.gainState);
    for (int i = 0; i < kEditorBandCount; ++i) Store(3 + i, snapshot.bandDb[i]);
    written_.store(written_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    sequence_.store(sequence + 2, std::memory_order_release);
  }

  // Any thread. False when every try met a write under way (the writer
  // wrote faster than this thread read); `out` is then left as it was.
  bool Read(MeterSnapshot* out) const {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
      const std::uint32_t before = sequence_.load(std::memory_order_acquire);
      if ((before & 1u) != 0) continue;
      MeterSnapshot snapshot;
      snapshot.referenceDb = Load(0);
      snapshot.liftDb = Load(1);
      snapshot.gainState = Load(2);
      for (int i = 0; i < kEditorBandCount; ++i) snapshot.bandDb[i] = Load(3 + i);
      snapshot.count = written_.load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (sequence_.load(std::memory_order_relaxed) == before) {
        *out = snapshot;
        return true;
      }
    }
    return false;
  }

 private:
  static constexpr int kValueCount = 3 + kEditorBandCount;
  static constexpr int kReadAttempts = 64;
  void Store(int i, float value) { values_[i].store(value, std::memory_order_relaxed); }
  float Load(int i) const { return values_[i].load(std::memory_order_relaxed); }

  std::atomic<std::uint32_t> sequence_{0};
  std::atomic<std::uint32_t> written_{0};
  std::array<std::atomic<float>, kValueCount> values_{};
};

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

}  // namespace zvk_daw
