/*
 * Checks the planes of PipeWire buffers and moves samples through them. CaptureInto writes
 * microphone samples into the ring; OutputCycle::Run reads them back as the reference, passes them
 * with the programme to the leveller, and describes the result in the output chunks. Both reach
 * sample memory only through ReadablePlane and WritablePlane, where null means there is nothing to
 * use.
 */
#include "tools/live/graph_buffers.h"

#include <algorithm>

namespace zvk_live {

namespace {

const spa_data* Plane(const spa_buffer* buffer, std::uint32_t plane) {
  if (buffer == nullptr || buffer->datas == nullptr || plane >= buffer->n_datas) return nullptr;
  const spa_data* data = &buffer->datas[plane];
  return data->data != nullptr ? data : nullptr;
}

}  // namespace

const float* ReadablePlane(const spa_buffer* buffer, std::uint32_t plane, std::uint32_t* frames) {
  *frames = 0;
  const spa_data* data = Plane(buffer, plane);
  if (data == nullptr || data->chunk == nullptr) return nullptr;
  // Clamping the offset first keeps the unsigned subtraction below from wrapping. With maxsize
  // 4096, offset 4000 and size 1024, 96 bytes remain, which is 24 samples.
  const std::uint32_t offset = std::min(data->chunk->offset, data->maxsize);
  if (offset % sizeof(float) != 0) return nullptr;
  const std::uint32_t size = std::min(data->chunk->size, data->maxsize - offset);
  if (size < sizeof(float)) return nullptr;
  *frames = size / sizeof(float);
  return reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(data->data) + offset);
}

float* WritablePlane(spa_buffer* buffer, std::uint32_t plane, std::uint32_t* frames) {
  *frames = 0;
  const spa_data* data = Plane(buffer, plane);
  // The chunk is not required here: the room comes from maxsize, and Run fills in the chunk
  // afterwards.
  if (data == nullptr) return nullptr;
  *frames = data->maxsize / sizeof(float);
  return static_cast<float*>(data->data);
}

void CaptureInto(const spa_buffer* buffer, ReferenceRing& ring) {
  std::uint32_t frames = 0;
  const float* samples = ReadablePlane(buffer, 0, &frames);
  if (samples != nullptr) ring.Write(samples, frames);
}

void OutputCycle::Run(const spa_buffer* programme, spa_buffer* out, std::uint64_t requested) {
  float* result[2] = {nullptr, nullptr};
  const float* input[2] = {nullptr, nullptr};
  // UINT32_MAX marks that no plane was found. Otherwise the smaller plane sets the length, so one
  // count fits both channels.
  std::uint32_t frames = UINT32_MAX;
  for (std::uint32_t c = 0; c < 2; ++c) {
    std::uint32_t room = 0;
    result[c] = WritablePlane(out, c, &room);
    if (result[c] != nullptr) frames = std::min(frames, room);
  }
  if (frames == UINT32_MAX) return;  // nowhere to write
  // The programme's length, where it has any plane; else the graph's.
  std::uint32_t programmeFrames = UINT32_MAX;
  for (std::uint32_t c = 0; c < 2; ++c) {
    std::uint32_t length = 0;
    input[c] = ReadablePlane(programme, c, &length);
    if (input[c] != nullptr) programmeFrames = std::min(programmeFrames, length);
  }
  // Compared in 64 bits so that a large `requested` is not cut; the result never exceeds `frames`.
  // With room for 1024, a programme of 512 gives 512; with no programme, a request of 256 gives
  // 256.
  frames =
      std::min<std::uint64_t>(frames, programmeFrames != UINT32_MAX ? programmeFrames : requested);
  // 20000 frames are done as 8192, 8192 and 3616, since the member arrays hold kMaxCycleFrames.
  // With 0 frames the ring is left unread.
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t n = std::min(frames - done, kMaxCycleFrames);
    ring_.Read(reference_.data(), n);
    const float* left = input[0] != nullptr ? input[0] + done : silence_.data();
    const float* right = input[1] != nullptr ? input[1] + done : silence_.data();
    float* outLeft = result[0] != nullptr ? result[0] + done : discarded_[0].data();
    float* outRight = result[1] != nullptr ? result[1] + done : discarded_[1].data();
    leveller_.Process(controls_, reference_.data(), left, right, outLeft, outRight, n);
    done += n;
  }
  for (std::uint32_t c = 0; c < 2; ++c) {
    if (result[c] == nullptr || out->datas[c].chunk == nullptr) continue;
    spa_chunk* chunk = out->datas[c].chunk;
    chunk->offset = 0;
    // In bytes, not frames: 512 frames give 2048. This is set even for 0 frames, so an old size
    // does not remain.
    chunk->size = frames * sizeof(float);
    chunk->stride = sizeof(float);
  }
}

}  // namespace zvk_live
