// The module's own share of zvk-live's work: CPU time per second of stereo
// audio for the live leveller alone (one instance in the module's stereo
// mode, against the reference), processing quanta of the given size in one
// thread, without PipeWire; beside it, alternating run by run, what the
// leveller cost before the stereo mode: two instances, one a channel, each
// a linked two-channel stream against the same reference, in calls of 64
// frames. bench/live_cpu.sh compares the running client with it.
//   zvk_live_cost QUANTUM...     (make bench-live)
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/demo_signal.h"
#include "host/module_host.h"
#include "interface/parameter_table.h"
#include "tests/live/pink_noise.h"
#include "tools/live/stereo_leveller.h"

namespace {

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The two-instance leveller over the signal, in quanta of `quantum`.
void TwoInstances(const std::vector<float>& noise, const std::vector<float>& left,
                  const std::vector<float>& right, std::uint32_t quantum) {
  constexpr std::uint32_t kCall = 64;
  zvk_host::ModuleHost hosts[2];
  for (zvk_host::ModuleHost& host : hosts) {
    host.Initialize(48000, 2);
    host.Set(ParamReferenceGainDb, 28);
  }
  float in[2 * kCall], out[2 * kCall];
  const std::vector<float>* programme[2] = {&left, &right};
  for (std::size_t first = 0; first + quantum <= left.size(); first += quantum) {
    for (int c = 0; c < 2; ++c) {
      for (std::uint32_t done = 0; done < quantum; done += kCall) {
        const std::uint32_t n = std::min(kCall, quantum - done);
        for (std::uint32_t k = 0; k < n; ++k) {
          in[2 * k] = noise[first + done + k];
          in[2 * k + 1] = (*programme[c])[first + done + k];
        }
        hosts[c].instance()->Process(in, n, out);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::uint32_t kRate = 48000;
  std::vector<float> demo = zvk_host::SynthesizeDemo();
  const std::size_t frames = demo.size() / 2;
  std::vector<float> left(frames), right(frames);
  for (std::size_t k = 0; k < frames; ++k) {
    left[k] = demo[2 * k + 1];
    right[k] = 0.5f * demo[2 * k + 1];
  }
  std::vector<float> noise = zvk_live_test::PinkNoise(frames, -35.0);
  for (int a = 1; a < argc; ++a) {
    std::uint32_t quantum = static_cast<std::uint32_t>(std::atoi(argv[a]));
    if (quantum == 0 || quantum > 8192) return 2;
    std::vector<float> outLeft(quantum), outRight(quantum);
    std::vector<double> runs;
    std::vector<double> baseline;
    for (int run = 0; run < 5; ++run) {
      const double before = CpuSeconds();
      TwoInstances(noise, left, right, quantum);
      baseline.push_back((CpuSeconds() - before) / (static_cast<double>(frames) / kRate));
      zvk_live::StereoLeveller leveller(kRate);
      zvk_live::ControlQueue controls;
      controls.Push({ParamReferenceGainDb, 28});
      double start = CpuSeconds();
      for (std::size_t first = 0; first + quantum <= frames; first += quantum) {
        leveller.Process(controls, noise.data() + first, left.data() + first, right.data() + first,
                         outLeft.data(), outRight.data(), quantum);
      }
      runs.push_back((CpuSeconds() - start) / (static_cast<double>(frames) / kRate));
    }
    std::sort(runs.begin(), runs.end());
    std::sort(baseline.begin(), baseline.end());
    std::printf(
        "quantum %4u: leveller alone %.2f ms CPU per s of stereo audio (median of 5); two "
        "instances, one a channel: %.2f ms (%.2f times the leveller)\n",
        quantum, 1e3 * runs[2], 1e3 * baseline[2], baseline[2] / runs[2]);
  }
  return 0;
}
