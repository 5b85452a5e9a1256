// What the DAW plugins must put out: the module itself through its exports,
// one Process call per host block, two channels linked (the sidechain as
// channel 0, as zvk-process reads a two-channel file) or one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "interface/exports.h"
#include "plugins/daw/daw_state.h"
#include "tests/daw/daw_test_signal.h"

namespace daw_test {

inline std::vector<float> RunModule(bool sidechain, std::uint32_t rate,
                                    const zvk_daw::ControlValues& controls, const Signal& s,
                                    const std::vector<std::uint32_t>& blocks) {
  IZVKTechWrapper* module = ZVKCreateTechInstance();
  const std::uint32_t channels = sidechain ? 2 : 1;
  EXPECT_TRUE(module->Initialize(rate, channels, 1, true));
  // Every control set after Initialize, in id order, as the plugins set
  // them: a percent set to its default stores p/100 + 0.001, not the
  // initial level, and the plugins set it whatever its value.
  for (std::uint32_t id = 0; id < controls.size(); ++id) module->SetParameter(id, controls[id]);
  std::vector<float> out(s.main.size()), in(2 * 16384), processed(2 * 16384);
  std::size_t at = 0;
  for (std::uint32_t count : blocks) {
    for (std::uint32_t k = 0; k < count; ++k) {
      if (channels == 2) {
        in[2 * k] = s.sidechain[at + k];
        in[2 * k + 1] = s.main[at + k];
      } else {
        in[k] = s.main[at + k];
      }
    }
    EXPECT_TRUE(module->Process(in.data(), count, processed.data()));
    for (std::uint32_t k = 0; k < count; ++k) out[at + k] = processed[channels * k];
    at += count;
  }
  ZVKDestroyTechInstance(module);
  return out;
}

}  // namespace daw_test
