// What zvk-live's PipeWire callbacks do with the buffers a graph hands
// them, apart from PipeWire itself so that tests can hand them any buffer:
// every buffer, plane, chunk and size is checked before it is touched, a
// missing or empty programme plane is silence, and a missing output plane
// is skipped. Real-time: no allocation, lock or system call.
#pragma once

#include <spa/buffer/buffer.h>

#include <array>
#include <cstdint>

#include "tools/live/control_queue.h"
#include "tools/live/reference_ring.h"
#include "tools/live/stereo_leveller.h"

namespace zvk_live {

// The longest stretch processed at once; a longer quantum is done in parts.
inline constexpr std::uint32_t kMaxCycleFrames = 8192;

// The samples a buffer holds in plane `plane`, and how many, its chunk
// held to the memory there is: null (and 0) when the buffer, its planes,
// that plane, its memory or its chunk is missing, when the chunk holds no
// whole sample, or when its offset is not on a sample.
const float* ReadablePlane(const spa_buffer* buffer, std::uint32_t plane, std::uint32_t* frames);

// Where plane `plane` of an output buffer may be written from its start,
// and how many samples fit; null (and 0) when it is missing.
float* WritablePlane(spa_buffer* buffer, std::uint32_t plane, std::uint32_t* frames);

// The microphone stream's buffer into the ring: its first plane, checked.
void CaptureInto(const spa_buffer* buffer, ReferenceRing& ring);

// One cycle of the output stream: the programme buffer (null when none
// came) through the leveller into the output buffer, `requested` frames
// when there is no programme to follow.
class OutputCycle {
 public:
  OutputCycle(StereoLeveller& leveller, ControlQueue& controls, ReferenceRing& ring)
      : leveller_(leveller), controls_(controls), ring_(ring) {}

  void Run(const spa_buffer* programme, spa_buffer* out, std::uint64_t requested);

 private:
  StereoLeveller& leveller_;
  ControlQueue& controls_;
  ReferenceRing& ring_;
  std::array<float, kMaxCycleFrames> reference_{};
  const std::array<float, kMaxCycleFrames> silence_{};
  std::array<std::array<float, kMaxCycleFrames>, 2> discarded_{};  // for a missing output plane
};

}  // namespace zvk_live
