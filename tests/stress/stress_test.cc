// Threads against one instance and instances side by side. Run in the
// ordinary suite and, in continuous integration, under ThreadSanitizer:
// several host threads call every slot of one instance at once (the lock
// serialises them, IsInitialized reads without it), and instances on
// threads of their own give exactly what the same runs give one after the
// other.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "interface/exports.h"
#include "interface/tech_wrapper_interface.h"

namespace {

constexpr std::uint32_t kFrames = 256;

struct Instance {
  IZVKTechWrapper* wrapper = ZVKCreateTechInstance();
  ~Instance() { ZVKDestroyTechInstance(wrapper); }
};

std::vector<float> Stream(std::uint32_t frames, std::uint32_t seed) {
  std::vector<float> stream(2 * frames);
  std::uint32_t noise = seed;
  for (std::uint32_t k = 0; k < 2 * frames; ++k) {
    noise = noise * 1664525u + 1013904223u;
    const float hiss = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
    stream[k] = 0.5f * std::sin(0.013f * static_cast<float>(k + seed)) + 0.2f * hiss;
  }
  return stream;
}

TEST(StressTest, ThreadsCallingEverySlotOnOneInstance) {
  Instance instance;
  IZVKTechWrapper& module = *instance.wrapper;
  ASSERT_TRUE(module.Initialize(48000, 2, 1, false));
  const std::uint8_t* const techId = module.GetTechId();
  std::atomic<int> broken{0};
  std::atomic<int> initializedSeen{0};
  auto expect = [&broken](bool holds) {
    if (!holds) broken.fetch_add(1);
  };

  constexpr int kThreads = 4;
  constexpr int kRounds = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<float> input = Stream(kFrames, 17u * static_cast<std::uint32_t>(t) + 1);
      std::vector<float> output(input.size());
      for (int round = 0; round < kRounds; ++round) {
        const std::uint32_t id = static_cast<std::uint32_t>(round + t) % 17;
        switch ((round + 3 * t) % 10) {
          case 0:
            // Every Initialize here is accepted; in between its reset and
            // its end the others may find the instance not initialised.
            expect(module.Initialize(t % 2 == 0 ? 48000 : 44100, 2, 1, round % 3 == 0));
            break;
          case 1:
            expect(module.SetParameter(id, (round * 7 + t) % 40 - 20));
            break;
          case 2: {
            std::int32_t value = 0;
            expect(module.GetParameter(id, &value) == (id < 15));
            break;
          }
          case 3:
            module.SetDeferredParameters(round % 2 == 0);
            break;
          case 4:
            module.ApplyDeferredParameters();
            break;
          case 5: {
            const std::uint8_t bytes[3] = {1, 2, 3};
            module.SetParameterData(id, bytes, sizeof bytes);
            std::uint8_t out[4];
            expect(!module.GetParameterData(id, out, sizeof out));
            break;
          }
          case 6:
            // Without the lock: false while another thread's Initialize
            // is between its reset and its end, true otherwise.
            if (module.IsInitialized()) initializedSeen.fetch_add(1);
            break;
          case 7:
            expect(std::memcmp(module.GetTechId(), techId, 16) == 0);
            break;
          case 8:
            // In place, and the companion switched on and off meanwhile.
            expect(module.Process(input.data(), kFrames, input.data()));
            for (float& v : input) v = std::isfinite(v) ? v * 0.5f : 0.0f;
            module.SetParameter(16, round % 4 < 2);
            break;
          default:
            expect(module.Process(input.data(), kFrames, output.data()));
            for (float v : output) expect(std::isfinite(v));
            break;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(broken.load(), 0);
  // Every Initialize was accepted, so once they are all done the instance
  // is initialised, and the readings between them found it so at least once.
  EXPECT_TRUE(module.IsInitialized());
  EXPECT_GT(initializedSeen.load(), 0);
}

// The same set-up and stream on every instance; each thread has its own.
std::vector<float> RunInstance(std::uint32_t seed) {
  Instance instance;
  IZVKTechWrapper& module = *instance.wrapper;
  EXPECT_TRUE(module.Initialize(32000, 2, 1, true));
  EXPECT_TRUE(module.SetParameter(11, 30));
  if (seed % 2 == 1) {
    EXPECT_TRUE(module.SetParameter(16, 1));
  }
  std::vector<float> all;
  for (std::uint32_t buffer = 0; buffer < 40; ++buffer) {
    std::vector<float> input = Stream(kFrames, seed * 1000 + buffer);
    std::vector<float> output(input.size());
    EXPECT_TRUE(module.Process(input.data(), kFrames, output.data()));
    all.insert(all.end(), output.begin(), output.end());
  }
  return all;
}

TEST(StressTest, ParallelInstancesEqualRunsOneAfterTheOther) {
  constexpr std::uint32_t kInstances = 6;
  std::vector<std::vector<float>> alone;
  for (std::uint32_t i = 0; i < kInstances; ++i) alone.push_back(RunInstance(i));

  std::vector<std::vector<float>> together(kInstances);
  std::vector<std::thread> threads;
  for (std::uint32_t i = 0; i < kInstances; ++i) {
    threads.emplace_back([&together, i] { together[i] = RunInstance(i); });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::uint32_t i = 0; i < kInstances; ++i) {
    ASSERT_EQ(alone[i].size(), together[i].size());
    EXPECT_EQ(std::memcmp(alone[i].data(), together[i].data(), alone[i].size() * sizeof(float)), 0)
        << "instance " << i;
  }
}

}  // namespace
