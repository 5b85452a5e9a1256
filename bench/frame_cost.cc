// The module's cost per frame as a host drives it: a linked two-channel
// stream at 48000 Hz in 480-frame buffers, through the exports and slots,
// timed over whole passes of the benchmarks' signal. The same source runs
// natively and as WebAssembly under node (bench/wasm_cost.sh).
//
//   zvk_frame_cost [PASSES] [--signal FILE]   (FILE: the interleaved input,
//                                             raw 32-bit floats, for others)
// Prints the median nanoseconds per frame over PASSES passes.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_signal.h"
#include "interface/exports.h"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kChannels = 2;
constexpr std::uint32_t kHostFrames = 480;

}  // namespace

int main(int argc, char** argv) {
  int passes = 15;
  const char* signalPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--signal") == 0 && i + 1 < argc) {
      signalPath = argv[++i];
    } else {
      passes = std::max(1, std::atoi(argv[i]));
    }
  }
  const std::int32_t frames = zvk_bench::SignalFrames(kRate);
  const std::vector<float> input = zvk_bench::Interleave(
      zvk_bench::LowFrequencyReference(kRate, frames), zvk_bench::SpeechLikePrimary(kRate, frames));
  if (signalPath != nullptr) {
    std::FILE* file = std::fopen(signalPath, "wb");
    if (file == nullptr ||
        std::fwrite(input.data(), sizeof(float), input.size(), file) != input.size()) {
      std::fprintf(stderr, "zvk_frame_cost: cannot write %s\n", signalPath);
      return 1;
    }
    std::fclose(file);
  }

  IZVKTechWrapper* module = ZVKCreateTechInstance();
  if (module == nullptr || !module->Initialize(kRate, kChannels, 1, true)) {
    std::fprintf(stderr, "zvk_frame_cost: the module refused the set-up\n");
    return 1;
  }
  std::vector<float> output(kHostFrames * kChannels);
  const std::uint32_t buffers = static_cast<std::uint32_t>(frames) / kHostFrames;
  // Process leaves an interleaved input as it is: the buffers are read
  // straight from the signal. A float of every pass's output is summed, so
  // that no pass can be left out.
  float keep = 0.0f;
  auto pass = [&] {
    for (std::uint32_t b = 0; b < buffers; ++b) {
      module->Process(const_cast<float*>(input.data()) + b * kHostFrames * kChannels, kHostFrames,
                      output.data());
    }
    keep += output[1];
  };
  pass();  // warm-up
  std::vector<double> nsPerFrame;
  for (int p = 0; p < passes; ++p) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    nsPerFrame.push_back(took.count() / (buffers * kHostFrames));
  }
  ZVKDestroyTechInstance(module);
  std::sort(nsPerFrame.begin(), nsPerFrame.end());
  std::printf("%.2f ns per frame (median of %d passes; output %g)\n",
              nsPerFrame[nsPerFrame.size() / 2], passes, static_cast<double>(keep));
  return 0;
}
