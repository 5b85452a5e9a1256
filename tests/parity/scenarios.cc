/*
 * Generates test streams, pushes each through its own module instance in buffers of chosen sizes,
 * and returns inputs, outputs and parameter read-backs as records. RunScenarios goes through the
 * stream list first, where Run turns one description into one output series; ReadBacks then sweeps
 * single parameters on instances of its own. No module state passes from one stream or sweep to
 * the next. Two result files are matched by position as well as by name, so the order and the
 * names must stay the same between the builds compared.
 */
#include "tests/parity/scenarios.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "tests/parity/test_signal.h"

namespace {

struct Setting {
  std::uint32_t id;
  std::int32_t value;
};

// The chunk list must hold a non-zero size, as Run takes an index modulo its length and advances
// by its entries. A two-channel stream needs a reference as long as the primary, while a mono
// stream never reads it.
struct Stream {
  std::string name;
  std::uint32_t rate;
  std::uint32_t channels;
  std::vector<Setting> settings;       // before the first buffer
  std::vector<Setting> laterSettings;  // half way through
  std::vector<std::uint32_t> chunks;   // buffer sizes in frames, cycled
  bool planar = false;                 // buffers channel after channel (id 15)
  std::vector<float> reference;        // channel 0
  std::vector<float> primary;          // channel 1, or the only channel
};

using Instance = std::unique_ptr<IZVKTechWrapper, void (*)(IZVKTechWrapper*)>;

// Pairs the instance with the module's own destroy function, so that it is released even when Run
// throws.
Instance Create(const ModuleExports& module) {
  IZVKTechWrapper* instance = module.create();
  if (instance == nullptr) throw std::runtime_error("no instance");
  return Instance(instance, module.destroy);
}

void Apply(IZVKTechWrapper& instance, const std::vector<Setting>& settings) {
  for (const Setting& setting : settings) instance.SetParameter(setting.id, setting.value);
}

std::vector<float> Run(const ModuleExports& module, const Stream& stream) {
  Instance instance = Create(module);
  if (!instance->Initialize(stream.rate, stream.channels, 1, true)) {
    throw std::runtime_error(stream.name + ": Initialize refused");
  }
  Apply(*instance, stream.settings);
  const std::uint32_t frames = static_cast<std::uint32_t>(stream.primary.size());
  const std::uint32_t ch = stream.channels;
  std::vector<float> output(static_cast<std::size_t>(frames) * ch);
  std::vector<float> buffer;
  std::uint32_t done = 0;
  bool later = false;
  for (std::size_t call = 0; done < frames; ++call) {
    // Settings change only between buffers, at the first one that starts at or after the middle.
    // In odd-buffers-8000 the middle is frame 16000 and the seven sizes add up to 498, so the
    // later settings come before the buffer at frame 16038.
    if (!later && done >= frames / 2) {
      Apply(*instance, stream.laterSettings);
      later = true;
    }
    // The last buffer is cut to what is left: 66150 frames in buffers of 256 end with one of 102.
    const std::uint32_t n = std::min(stream.chunks[call % stream.chunks.size()], frames - done);
    buffer.assign(static_cast<std::size_t>(n) * ch, 0.0f);
    for (std::uint32_t k = 0; k < n; ++k) {
      if (ch == 1) {
        buffer[k] = stream.primary[done + k];
      } else if (stream.planar) {
        buffer[k] = stream.reference[done + k];
        // The primary starts at this buffer's own n, so a shortened last buffer still has no gap
        // between the channels.
        buffer[n + k] = stream.primary[done + k];
      } else {
        buffer[2 * k] = stream.reference[done + k];
        buffer[2 * k + 1] = stream.primary[done + k];
      }
    }
    if (!instance->Process(buffer.data(), n, output.data() + static_cast<std::size_t>(done) * ch)) {
      throw std::runtime_error(stream.name + ": Process refused");
    }
    done += n;
  }
  return output;
}

// Talk on the primary, a differently timed and louder talker on the
// reference, both over their own noise.
Stream Conversation(std::string name, std::uint32_t rate, std::uint32_t channels,
                    std::uint32_t seconds) {
  const std::uint32_t frames = rate * seconds;
  Stream stream{std::move(name), rate, channels, {}, {}, {rate / 100}, false, {}, {}};
  // The tone coefficient works per sample, so the pitch follows the rate: 1.9781 is about 1130 Hz
  // at 48000 and 189 Hz at 8000. Bursts of 0.3 s here and 0.25 s on the reference, each with an
  // equal pause, make the overlap shift along the stream.
  stream.primary = Bursts({1.9781f, 0.30f, 0.004f, rate * 3 / 10, rate / 20, 11u}, frames);
  stream.reference = Bursts({1.8712f, 0.55f, 0.010f, rate / 4, rate / 3, 23u}, frames);
  return stream;
}

std::vector<Stream> Streams() {
  std::vector<Stream> streams;
  Stream mono = Conversation("mono-48000", 48000, 1, 3);
  streams.push_back(mono);

  streams.push_back(Conversation("linked-44100", 44100, 2, 3));

  Stream gained = Conversation("linked-reference-gain-16000", 16000, 2, 3);
  gained.settings = {{11, 30}, {8, 90}};
  streams.push_back(gained);

  Stream independent = Conversation("independent-22050", 22050, 2, 2);
  independent.settings = {{16, 1}, {2, -3}};
  streams.push_back(independent);

  Stream planar = Conversation("planar-24000", 24000, 2, 2);
  planar.settings = {{15, 1}};
  planar.planar = true;
  streams.push_back(planar);

  Stream odd = Conversation("odd-buffers-8000", 8000, 2, 4);
  odd.chunks = {1, 37, 64, 65, 200, 3, 128};
  odd.settings = {{8, 30}, {9, 100}, {4, 1}, {6, 40}, {10, 20}};
  odd.laterSettings = {{8, 95}, {14, 50}, {12, 0}, {1, -6}, {5, 0}};
  streams.push_back(odd);

  Stream gains = Conversation("gains-32000", 32000, 2, 2);
  gains.settings = {{1, -6}, {2, -3}, {3, -10}, {7, 0}, {13, 0}, {14, 7}};
  gains.laterSettings = {{0, 0}};
  streams.push_back(gains);

  for (std::uint32_t rate : {8000u, 11025u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u}) {
    streams.push_back(Conversation("rate-" + std::to_string(rate), rate, 2, 1));
  }

  Stream sweep{"level-sweep-mono-11025", 11025, 1, {}, {}, {256}, false, {}, {}};
  sweep.primary = LevelSweep(1.9000f, 0.00001f, 0.99f, 11025 * 6);
  streams.push_back(sweep);
  return streams;
}

// Every set value of one id and its read-back, the decibel ones through
// the parameter map's own conversions.
Record ReadBacks(const ModuleExports& module, std::uint32_t id, std::int32_t from,
                 std::int32_t to) {
  Instance instance = Create(module);
  instance->Initialize(48000, 2, 1, true);
  std::vector<std::int32_t> values;
  for (std::int32_t value = from; value <= to; ++value) {
    // Cleared for each value, so that a read that stores nothing is recorded as 0 and not as the
    // previous value.
    std::int32_t readBack = 0;
    instance->SetParameter(id, value);
    instance->GetParameter(id, &readBack);
    values.push_back(readBack);
  }
  return MakeRecord(kReadBackPrefix + std::string("id ") + std::to_string(id), values);
}

}  // namespace

std::vector<Record> RunScenarios(const ModuleExports& module) {
  std::vector<Record> records;
  for (const Stream& stream : Streams()) {
    records.push_back(MakeRecord("input-" + stream.name, stream.primary));
    records.push_back(MakeRecord(stream.name, Run(module, stream)));
  }
  // Beyond these ranges every level is 0, 1 or the largest reference gain.
  records.push_back(ReadBacks(module, 1, -1000, 10));
  records.push_back(ReadBacks(module, 3, -200, 0));
  records.push_back(ReadBacks(module, 11, -1000, 1000));
  records.push_back(ReadBacks(module, 8, -5, 105));
  records.push_back(ReadBacks(module, 14, -5, 105));
  return records;
}
