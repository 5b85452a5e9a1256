// zvk-live's callbacks against any buffer a graph may hand them, without
// a graph: fewer planes than asked for, no memory, no chunk, chunks that
// claim more than the memory holds. Nothing is read or written outside the
// buffers (AddressSanitizer's build proves it), a missing programme plane
// is silence, a missing output plane is skipped, and well-formed buffers
// give exactly what the leveller gives.
#include "tools/live/graph_buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace zvk_live {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kFrames = 1024;

// A buffer of `planes` planes of `frames` floats each, its chunks full.
struct FakeBuffer {
  FakeBuffer(std::uint32_t planes, std::uint32_t frames, float first = 0.0f)
      : samples(planes, std::vector<float>(frames)), datas(planes), chunks(planes) {
    for (std::uint32_t c = 0; c < planes; ++c) {
      for (std::uint32_t k = 0; k < frames; ++k) {
        samples[c][k] = first + 0.001f * static_cast<float>((k * (c + 3)) % 200) - 0.1f;
      }
      datas[c].data = samples[c].data();
      datas[c].maxsize = frames * sizeof(float);
      datas[c].chunk = &chunks[c];
      chunks[c].size = frames * sizeof(float);
    }
    buffer.n_datas = planes;
    buffer.datas = planes == 0 ? nullptr : datas.data();
  }
  std::vector<std::vector<float>> samples;
  std::vector<spa_data> datas;
  std::vector<spa_chunk> chunks;
  spa_buffer buffer{};
};

// The cycle and, beside it, a leveller driven directly with the same
// reference: what well-formed buffers must give.
struct Rig {
  StereoLeveller leveller{kRate};
  ControlQueue controls;
  ReferenceRing ring;
  OutputCycle cycle{leveller, controls, ring};
  StereoLeveller direct{kRate};
  ControlQueue directControls;

  // The direct leveller over `frames` of left and right (null: silence).
  std::vector<std::vector<float>> Expected(const float* left, const float* right,
                                           std::uint32_t frames) {
    std::vector<float> silence(frames, 0.0f), reference(frames, 0.0f);
    std::vector<std::vector<float>> out(2, std::vector<float>(frames));
    direct.Process(directControls, reference.data(), left ? left : silence.data(),
                   right ? right : silence.data(), out[0].data(), out[1].data(), frames);
    return out;
  }
};

TEST(GraphBuffers, WellFormedBuffersGiveWhatTheLevellerGives) {
  Rig rig;
  for (int cycle = 0; cycle < 4; ++cycle) {
    FakeBuffer in(2, kFrames, 0.05f * cycle), out(2, kFrames);
    rig.cycle.Run(&in.buffer, &out.buffer, kFrames);
    const auto expected = rig.Expected(in.samples[0].data(), in.samples[1].data(), kFrames);
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(std::memcmp(out.samples[c].data(), expected[c].data(), kFrames * sizeof(float)), 0);
      EXPECT_EQ(out.chunks[c].size, kFrames * sizeof(float));
      EXPECT_EQ(out.chunks[c].offset, 0u);
    }
  }
}

TEST(GraphBuffers, AProgrammeBufferMissingPartsIsSilenceThere) {
  const struct {
    const char* name;
    std::function<void(FakeBuffer&)> spoil;
    bool left, right;  // the planes that stay
  } cases[] = {
      {"one plane", [](FakeBuffer& b) { b.buffer.n_datas = 1; }, true, false},
      {"no planes", [](FakeBuffer& b) { b.buffer.n_datas = 0; }, false, false},
      {"no plane table", [](FakeBuffer& b) { b.buffer.datas = nullptr; }, false, false},
      {"no memory", [](FakeBuffer& b) { b.datas[0].data = nullptr; }, false, true},
      {"no chunk", [](FakeBuffer& b) { b.datas[1].chunk = nullptr; }, true, false},
      {"offset past the memory", [](FakeBuffer& b) { b.chunks[0].offset = 1u << 30; }, false, true},
      {"offset off a sample", [](FakeBuffer& b) { b.chunks[1].offset = 2; }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    FakeBuffer in(2, kFrames), out(2, kFrames);
    c.spoil(in);
    // A plane that stays sets the length; with none the graph's request.
    rig.cycle.Run(&in.buffer, &out.buffer, kFrames);
    const std::uint32_t frames = out.chunks[0].size / sizeof(float);
    EXPECT_EQ(frames, kFrames);
    const auto expected = rig.Expected(c.left ? in.samples[0].data() : nullptr,
                                       c.right ? in.samples[1].data() : nullptr, frames);
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(std::memcmp(out.samples[ch].data(), expected[ch].data(), frames * sizeof(float)),
                0);
    }
  }
  // No programme at all: the graph's request of silence.
  Rig rig;
  FakeBuffer out(2, kFrames);
  rig.cycle.Run(nullptr, &out.buffer, 256);
  EXPECT_EQ(out.chunks[0].size, 256 * sizeof(float));
  const auto expected = rig.Expected(nullptr, nullptr, 256);
  EXPECT_EQ(std::memcmp(out.samples[0].data(), expected[0].data(), 256 * sizeof(float)), 0);
}

TEST(GraphBuffers, AnOutputBufferMissingPartsGetsWhatFits) {
  const struct {
    const char* name;
    std::function<void(FakeBuffer&)> spoil;
    bool left, right;  // the planes written
  } cases[] = {
      {"one plane", [](FakeBuffer& b) { b.buffer.n_datas = 1; }, true, false},
      {"no planes", [](FakeBuffer& b) { b.buffer.n_datas = 0; }, false, false},
      {"no plane table", [](FakeBuffer& b) { b.buffer.datas = nullptr; }, false, false},
      {"no memory on the left", [](FakeBuffer& b) { b.datas[0].data = nullptr; }, false, true},
      {"no chunk on the right", [](FakeBuffer& b) { b.datas[1].chunk = nullptr; }, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    FakeBuffer in(2, kFrames), out(2, kFrames, 7.0f);  // 7: not yet written
    c.spoil(out);
    rig.cycle.Run(&in.buffer, &out.buffer, kFrames);
    const auto expected = rig.Expected(in.samples[0].data(), in.samples[1].data(), kFrames);
    const bool written[2] = {c.left, c.right};
    for (int ch = 0; ch < 2; ++ch) {
      const bool same =
          std::memcmp(out.samples[ch].data(), expected[ch].data(), kFrames * sizeof(float)) == 0;
      EXPECT_EQ(same, written[ch]) << "plane " << ch;
    }
  }
  // An output smaller than the programme: what fits, the chunk saying so.
  Rig rig;
  FakeBuffer in(2, kFrames), out(2, kFrames);
  out.datas[1].maxsize = 100 * sizeof(float) + 3;
  rig.cycle.Run(&in.buffer, &out.buffer, kFrames);
  EXPECT_EQ(out.chunks[0].size, 100 * sizeof(float));
  EXPECT_EQ(out.chunks[1].size, 100 * sizeof(float));
}

TEST(GraphBuffers, TheMicrophoneBufferIsCheckedToo) {
  const struct {
    const char* name;
    std::function<void(FakeBuffer&)> spoil;
    std::uint32_t frames;  // what is read of it
  } cases[] = {
      {"whole", [](FakeBuffer&) {}, 64},
      {"no planes", [](FakeBuffer& b) { b.buffer.n_datas = 0; }, 0},
      {"no plane table", [](FakeBuffer& b) { b.buffer.datas = nullptr; }, 0},
      {"no memory", [](FakeBuffer& b) { b.datas[0].data = nullptr; }, 0},
      {"no chunk", [](FakeBuffer& b) { b.datas[0].chunk = nullptr; }, 0},
      {"a chunk claiming more", [](FakeBuffer& b) { b.chunks[0].size = 1u << 30; }, 64},
      {"a chunk starting late", [](FakeBuffer& b) { b.chunks[0].offset = 40 * 4; }, 24},
      {"less than a sample", [](FakeBuffer& b) { b.chunks[0].size = 3; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBuffer mic(1, 64);
    c.spoil(mic);
    std::uint32_t frames = 99;
    ReadablePlane(&mic.buffer, 0, &frames);
    EXPECT_EQ(frames, c.frames);
    ReferenceRing ring;
    CaptureInto(&mic.buffer, ring);
  }
  std::uint32_t frames = 99;
  EXPECT_EQ(ReadablePlane(nullptr, 0, &frames), nullptr);
  EXPECT_EQ(frames, 0u);
  ReferenceRing ring;
  CaptureInto(nullptr, ring);
}

}  // namespace
}  // namespace zvk_live
