// Walks one instance through the host interface and prints each answer.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "interface/exports.h"

namespace {

const char* YesNo(bool answer) { return answer ? "true" : "false"; }

void PrintTechId(IZVKTechWrapper& instance) {
  // For bytes 0 to 3 holding 01 02 03 04, the first group prints as 04030201; the last eight bytes
  // print in stored order.
  const std::uint8_t* id = instance.GetTechId();
  // The first three fields are stored little-endian.
  std::printf("slot 10 GetTechId            {%02X%02X%02X%02X-%02X%02X-%02X%02X-", id[3], id[2],
              id[1], id[0], id[5], id[4], id[7], id[6]);
  std::printf("%02X%02X-%02X%02X%02X%02X%02X%02X}\n", id[8], id[9], id[10], id[11], id[12], id[13],
              id[14], id[15]);
}

void PrintParameters(IZVKTechWrapper& instance) {
  for (std::uint32_t id = 0; id <= 16; ++id) {
    std::int32_t value = 0;
    // A refused id is an expected answer here: it prints false without a value, and the loop goes
    // on.
    const bool answered = instance.GetParameter(id, &value);
    std::printf("slot  8 GetParameter(%2u)     %s", id, YesNo(answered));
    if (answered) std::printf(", value %" PRId32, value);
    std::printf("\n");
  }
}

void PrintProcess(IZVKTechWrapper& instance, std::uint32_t channels) {
  constexpr std::uint32_t kFrames = 64;
  // Both buffers hold a float for each frame and channel, 128 for 64 frames of two channels, so
  // `channels` has to match what the instance was initialised with.
  std::vector<float> input(kFrames * channels, 0.25f);
  // The output starts at zero, so a printed 0 can also mean that Process wrote nothing.
  std::vector<float> output(kFrames * channels, 0.0f);
  const bool done = instance.Process(input.data(), kFrames, output.data());
  std::printf("slot  9 Process(%u frames)   %s, first output sample %g\n", kFrames, YesNo(done),
              static_cast<double>(output[0]));
}

void Walk(IZVKTechWrapper& instance) {
  std::printf("-- fresh instance\n");
  PrintTechId(instance);
  std::printf("slot  1 IsInitialized        %s\n", YesNo(instance.IsInitialized()));
  PrintParameters(instance);
  std::uint8_t block[4] = {};
  std::printf("slot  5 SetParameterData     %s\n", YesNo(instance.SetParameterData(0, block, 4)));
  std::printf("slot  7 GetParameterData     %s\n",
              YesNo(instance.GetParameterData(0, block, sizeof block)));
  PrintProcess(instance, 2);

  std::printf("-- deferred mode\n");
  instance.SetDeferredParameters(true);
  std::printf("slot  2 SetDeferredParameters(true)\n");
  std::printf("slot  6 SetParameter(8, 50)  %s (queued)\n", YesNo(instance.SetParameter(8, 50)));
  instance.ApplyDeferredParameters();
  std::printf("slot  3 ApplyDeferredParameters\n");
  instance.SetDeferredParameters(false);
  std::int32_t value = 0;
  const bool answered = instance.GetParameter(8, &value);
  std::printf("slot  8 GetParameter(8)      %s, value %" PRId32 "\n", YesNo(answered), value);

  std::printf("-- initialised for 48000 Hz, 2 channels\n");
  std::printf("slot  4 Initialize           %s\n", YesNo(instance.Initialize(48000, 2, 1, true)));
  std::printf("slot  1 IsInitialized        %s\n", YesNo(instance.IsInitialized()));
  PrintProcess(instance, 2);
}

}  // namespace

int main() {
  try {
    IZVKTechWrapper* instance = ZVKCreateTechInstance();
    Walk(*instance);
    ZVKDestroyTechInstance(instance);
  } catch (const std::exception& failure) {
    // Standard exceptions carry a message worth printing; anything else gets a fixed text. Both
    // end with status 1.
    std::fprintf(stderr, "zvk-demo: %s\n", failure.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "zvk-demo: the instance could not be created\n");
    return 1;
  }
  return 0;
}
