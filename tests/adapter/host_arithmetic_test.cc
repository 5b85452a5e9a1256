// Whatever floating-point mode the host's thread runs in (directed
// rounding, flush to zero, denormals are zero, x87 precision, unmasked
// exceptions, raised flags), every result is that of the default
// environment, bit for bit, and the host finds its own environment again
// after each call.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "interface/parameter_table.h"
#include "tests/adapter/adapter_test_support.h"
#include "tests/support/host_arithmetic_mode.h"

namespace {

using host_arithmetic::Environment;
using host_arithmetic::RunUnder;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kFrames = 480;

// A stream with a passage near subnormal size, where flushing would show.
std::vector<float> Stream(std::uint32_t channels, std::uint32_t buffer) {
  std::vector<float> stream = adapter_test::MakeStream(channels, kRate + 7 * buffer, kFrames);
  if (buffer % 3 == 2) {
    for (float& v : stream) v *= 1e-36f;
  }
  return stream;
}

// Sets, reads back and processes through every operation that computes,
// each call under the host's environment; returns every result as bits.
std::vector<std::uint32_t> Session(const Environment& host, std::vector<std::string>& faults) {
  std::vector<std::uint32_t> results;
  auto under = [&](const char* what, auto&& call) {
    const Environment after = RunUnder(host, call);
    if (after != host) {
      std::ostringstream note;
      note << what << " left " << after << " instead of " << host;
      faults.push_back(note.str());
    }
  };
  auto instance = adapter_test::MakeInstance();
  bool ok = false;
  under("Initialize", [&] { ok = instance->Initialize(kRate, 2, 1, true); });
  results.push_back(ok);
  const std::pair<std::uint32_t, std::int32_t> sets[] = {
      {ParamInputGainDb, -3},    {ParamPostGainDb, -1},      {ParamSensitivityPercent, 63},
      {ParamCeilingPercent, 71}, {ParamReferenceGainDb, 31}, {ParamReferenceDivisor, 17}};
  for (const auto& set : sets) {
    under("SetParameter", [&] { ok = instance->SetParameter(set.first, set.second); });
    results.push_back(ok);
  }
  under("ApplyDeferredParameters", [&] {
    instance->SetDeferredParameters(true);
    instance->SetParameter(ParamMixOffsetPercent, 13);
    instance->ApplyDeferredParameters();
    instance->SetDeferredParameters(false);
  });
  for (std::uint32_t id = 0; id < ParamPlanarInput; ++id) {
    std::int32_t value = 0;
    under("GetParameter", [&] { ok = instance->GetParameter(id, &value); });
    results.push_back(ok);
    results.push_back(static_cast<std::uint32_t>(value));
  }
  for (std::uint32_t buffer = 0; buffer < 12; ++buffer) {
    if (buffer == 8) {
      under("SetParameter", [&] { instance->SetParameter(ParamIndependentChannels, 1); });
    }
    std::vector<float> input = Stream(2, buffer);
    std::vector<float> output(input.size());
    under("Process", [&] { ok = instance->Process(input.data(), kFrames, output.data()); });
    results.push_back(ok);
    for (float v : output) results.push_back(std::bit_cast<std::uint32_t>(v));
  }
  return results;
}

TEST(HostArithmeticTest, EveryHostModeGivesTheDefaultResultsAndGetsItsModeBack) {
  std::vector<std::string> faults;
  const std::vector<std::uint32_t> expected = Session(host_arithmetic::kDefault, faults);
  ASSERT_TRUE(faults.empty()) << faults.front();
  for (const host_arithmetic::Mode& mode : host_arithmetic::kHostModes) {
    faults.clear();
    EXPECT_EQ(Session(mode.host, faults), expected) << mode.name;
    for (const std::string& fault : faults) ADD_FAILURE() << mode.name << ": " << fault;
  }
}

}  // namespace
