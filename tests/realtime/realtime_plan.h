// The blocks the real-time tests run and the control values each block
// sets: a warm-up, then the same plan measured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugins/daw/daw_parameters.h"

namespace zvk_rt {

constexpr double kRate = 48000.0;
constexpr std::uint32_t kLongest = 65536;
constexpr std::uint32_t kControls = zvk_daw::kControlCount;
// Distinct sets of control values, one per block in turn.
constexpr std::size_t kSettings = 16;

// Control `id`'s value in setting `s`: a walk over its whole range.
inline float SettingValue(std::uint32_t id, std::size_t s) {
  const zvk_daw::DawParameter& p = zvk_daw::kDawParameters[id];
  const auto steps = static_cast<std::size_t>(p.maximum - p.minimum) + 1;
  return p.minimum + static_cast<float>((s * 7 + id * 3) % steps);
}

struct Plan {
  std::vector<std::uint32_t> warmUp, measured;
};

// Steady, varying and oversize blocks, and back.
inline Plan BlockPlan() {
  Plan plan;
  std::uint32_t random = 5;
  const auto next = [&random] { return random = random * 1664525u + 1013904223u; };
  const auto add = [&](std::vector<std::uint32_t>& blocks) {
    for (int i = 0; i < 200; ++i) blocks.push_back(480);                // steady
    for (int i = 0; i < 200; ++i) blocks.push_back(1 + next() % 4096);  // varying
    for (std::uint32_t frames : {8192u, 16384u, 32768u, kLongest, 1u, 64u, 65u}) {
      blocks.push_back(frames);  // oversize, and back
    }
  };
  add(plan.warmUp);
  add(plan.measured);
  return plan;
}

}  // namespace zvk_rt
