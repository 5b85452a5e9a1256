// zvk-live's audio path under the real-time counter (rt_counter.c,
// preloaded), without a graph: what its PipeWire callbacks do with the
// buffers they are handed (the microphone's into the reference ring, the
// programme through OutputCycle and the leveller into the output), quantum
// after quantum after a warm-up, steady, varying and past the longest
// stretch done at once, now and then with a buffer missing a plane or with
// no programme, and with the microphone falling silent and coming back in
// a burst. Meanwhile another thread does what the main loop does: every
// control changed before every quantum through the socket's requests, and
// status and the meter line read while the quantum runs. The audio thread
// may make no heap call, wait on no lock or condition and make no system
// call; the other thread may take none of the locks the audio thread takes
// (the module instances' own), which it would if it reached an instance.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/parameter_table.h"
#include "tests/realtime/rt_counter_client.h"
#include "tools/live/controls.h"
#include "tools/live/graph_buffers.h"
#include "tools/live/live_requests.h"
#include "tools/live/meter.h"

namespace zvk_live {
namespace {

using zvk_rt::TheCounter;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kLongest = 65536;  // the longest quantum, past kMaxCycleFrames
// The echo canceller's pieces: 10 ms.
constexpr std::uint32_t kMicPiece = kRate / 100;

// A stream's buffer of `planes` planes of room for kLongest floats.
struct GraphBuffer {
  explicit GraphBuffer(std::uint32_t planes, std::uint32_t room = kLongest)
      : samples(planes, std::vector<float>(room)), datas(planes), chunks(planes) {
    for (std::uint32_t c = 0; c < planes; ++c) {
      datas[c].data = samples[c].data();
      datas[c].maxsize = room * sizeof(float);
      datas[c].chunk = &chunks[c];
    }
    buffer.datas = datas.data();
    Hold(0);
  }
  // `frames` frames in every plane; `planes` of them handed over.
  void Hold(std::uint32_t frames, std::uint32_t planes = UINT32_MAX) {
    for (spa_chunk& chunk : chunks) {
      chunk = {0, static_cast<std::uint32_t>(frames * sizeof(float)), sizeof(float), 0};
    }
    buffer.n_datas = std::min<std::uint32_t>(planes, static_cast<std::uint32_t>(datas.size()));
  }
  std::vector<std::vector<float>> samples;
  std::vector<spa_data> datas;
  std::vector<spa_chunk> chunks;
  spa_buffer buffer{};
};

// One quantum and what comes with it.
struct Quantum {
  std::uint32_t frames;
  bool programme = true;  // else the graph's request alone
  std::uint32_t programmePlanes = 2;
  std::uint32_t outputPlanes = 2;
  bool micAway = false;  // the microphone delivers nothing
};

// Steady, varying, then past the longest stretch done at once and back;
// odd buffers and the microphone's gaps on their own rhythms.
std::vector<Quantum> QuantumPlan() {
  std::vector<Quantum> plan;
  std::uint32_t random = 11;
  const auto next = [&random] { return random = random * 1664525u + 1013904223u; };
  for (int i = 0; i < 200; ++i) plan.push_back({256});
  for (int i = 0; i < 200; ++i) plan.push_back({1 + next() % 4096});
  for (std::uint32_t frames : {8192u, 8193u, 16384u, 32768u, kLongest, 1u, 64u, 65u}) {
    plan.push_back({frames});
  }
  for (std::size_t q = 0; q < plan.size(); ++q) {
    plan[q].programme = q % 37 != 36;
    if (q % 43 == 42) plan[q].programmePlanes = 1;
    if (q % 41 == 40) plan[q].outputPlanes = 1;
    plan[q].micAway = q % 50 >= 40;  // then all it owes at once
  }
  return plan;
}

// Every engine control, walking each one's range, in quantum `q`'s request.
std::string SetRequest(std::size_t q, std::vector<ControlChange>* changes) {
  std::string request = "set";
  changes->clear();
  for (std::uint32_t id = 0; id < kEngineParameterCount; ++id) {
    const auto& p = zvk_host::kParameters[id];
    const auto steps = static_cast<std::size_t>(p.maximum - p.minimum) + 1;
    const ControlChange change{id, p.minimum + static_cast<std::int32_t>((q * 7 + id * 3) % steps)};
    changes->push_back(change);
    request += " " + FormatControl(change);
  }
  return request;
}

struct LiveRun {
  zvk_rt_counts audio{}, mainLoop{};
  long statusReads = 0;
  bool finite = true;
  MeterReading reading{};
  std::string lastStatus;
  std::vector<ControlChange> lastChanges;
};

LiveRun RunLivePath(std::optional<zvk_host::LimiterSettings> limiter) {
  StereoLeveller leveller(kRate, limiter);
  ControlQueue controls;
  ReferenceRing ring;
  OutputCycle cycle(leveller, controls, ring);
  LiveRequests requests(kRate, leveller, controls);

  GraphBuffer programme(2), output(2), mic(1, kMicPiece);
  for (std::uint32_t k = 0; k < kLongest; ++k) {
    programme.samples[0][k] = 0.25f * std::sin(0.043f * static_cast<float>(k));
    programme.samples[1][k] = 0.2f * std::sin(0.031f * static_cast<float>(k));
  }
  const std::vector<Quantum> plan = QuantumPlan();
  const std::size_t total = 2 * plan.size();  // the plan as warm-up, then measured
  std::atomic<std::size_t> posted{0}, done{0};
  LiveRun run;

  std::thread audio([&] {
    double owed = 0.0;  // microphone frames due, in pieces
    for (std::size_t q = 0; q < total; ++q) {
      if (q == plan.size()) TheCounter().arm();
      const Quantum& quantum = plan[q % plan.size()];
      while (posted.load(std::memory_order_acquire) <= q) {
      }
      owed += quantum.frames;
      if (!quantum.micAway) {
        mic.Hold(kMicPiece);
        for (; owed >= kMicPiece; owed -= kMicPiece) CaptureInto(&mic.buffer, ring);
      }
      programme.Hold(quantum.frames, quantum.programmePlanes);
      output.Hold(0, quantum.outputPlanes);
      cycle.Run(quantum.programme ? &programme.buffer : nullptr, &output.buffer, quantum.frames);
      for (std::uint32_t k = 0; k < quantum.frames; ++k) {
        if (!std::isfinite(output.samples[0][k])) run.finite = false;
      }
      done.store(q + 1, std::memory_order_release);
    }
    TheCounter().read(&run.audio);
  });

  // The main loop: a request setting every control before each quantum,
  // status and the meter line while it runs.
  TheCounter().arm();
  std::vector<ControlChange> changes;
  for (std::size_t q = 0; q < total; ++q) {
    const std::string reply = requests.Handle(SetRequest(q, &changes));
    EXPECT_EQ(reply.rfind("ok ", 0), 0u) << "quantum " << q << ": " << reply;
    posted.store(q + 1, std::memory_order_release);
    do {
      run.lastStatus = requests.Handle("status");
      FormatMeter(leveller.Reading());
      ++run.statusReads;
    } while (done.load(std::memory_order_acquire) <= q);
  }
  TheCounter().read(&run.mainLoop);
  audio.join();
  run.reading = leveller.Reading();
  run.lastChanges = changes;
  return run;
}

TEST(RealTimeLive, TheAudioPathNeitherAllocatesNorWaitsNorCallsTheSystem) {
  ASSERT_TRUE(TheCounter().loaded()) << "run with LD_PRELOAD of the real-time counter";
  const struct {
    const char* name;
    std::optional<zvk_host::LimiterSettings> limiter;
  } cases[] = {{"with the final limiter", zvk_host::LimiterSettings{}},
               {"without it", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LiveRun run = RunLivePath(c.limiter);
    zvk_rt::ExpectQuiet(run.audio, std::string("audio thread, ") + c.name);
    EXPECT_TRUE(run.finite);
    // The counter saw the module instance's lock, so it watched the
    // audio thread at work; the main loop's own instance's lock too.
    EXPECT_GT(run.audio.locks, 0);
    EXPECT_GT(run.mainLoop.distinctLocks, 0);
    EXPECT_EQ(zvk_rt::SharedLocks(run.audio, run.mainLoop), 0)
        << "the main loop reached an instance the audio thread runs";
    // The controls and the meter went through: the status holds the last
    // request's values, and the leveller reported its gain state.
    EXPECT_GT(run.statusReads, 0);
    for (ControlChange change : run.lastChanges) {
      EXPECT_NE(run.lastStatus.find("\n" + FormatControl(change)), std::string::npos)
          << run.lastStatus;
    }
    EXPECT_GE(run.reading.gainState, 0);
  }
}

}  // namespace
}  // namespace zvk_live
