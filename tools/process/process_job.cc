#include "tools/process/process_job.h"

#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "adapter/inspect.h"
#include "tools/process/audio_file.h"
#include "tools/process/engine_rate.h"
#include "tools/process/errors.h"
#include "tools/process/module_host.h"
#include "tools/process/parameter_table.h"
#include "tools/process/progress.h"
#include "tools/process/stream_source.h"
#include "tools/process/trace_writer.h"

namespace zvk_process {
namespace {

std::atomic<bool> stopRequested{false};

std::optional<struct stat> StatOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool SameFile(const std::string& a, const std::string& b) {
  auto sa = StatOf(a);
  auto sb = StatOf(b);
  return sa && sb && sa->st_dev == sb->st_dev && sa->st_ino == sb->st_ino;
}

// OUT and the trace must not overwrite an input or each other, and must
// not name a directory.
void CheckOutputs(const std::vector<std::string>& inputs, const std::string& output,
                  const std::string& trace) {
  std::vector<std::string> outputs{output};
  if (!trace.empty()) outputs.push_back(trace);
  for (const std::string& out : outputs) {
    auto st = StatOf(out);
    if (st && S_ISDIR(st->st_mode)) throw InputError(out + " is a directory");
    for (const std::string& in : inputs) {
      if (out == in || SameFile(out, in)) {
        throw InputError(out + " names the same file as the input " + in);
      }
    }
  }
  if (!trace.empty() && (trace == output || SameFile(trace, output))) {
    throw InputError("--trace names the same file as OUT");
  }
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Which stream channels play which role, and whose engine processes the
// primary, for the trace.
struct ChannelRoles {
  int primary;
  int reference;   // -1: the engine sees a silent reference
  bool companion;  // the primary is the companion's channel
};

ChannelRoles RolesFor(int channels, bool paired, bool independent) {
  if (channels == 1) return {0, -1, false};
  if (!independent) return {1, 0, false};
  // Independent channels: with --primary/--reference the primary is
  // channel 1, which the companion processes.
  return paired ? ChannelRoles{1, -1, true} : ChannelRoles{0, -1, false};
}

// Applies --independent and the --set list in order, then reports values
// the module holds differently from what was asked.
bool ApplySettings(ModuleHost& host, const Options& options) {
  bool independent = false;
  if (options.independent) {
    host.Set(kIndependentChannelsId, 1);
    independent = true;
  }
  std::map<std::uint32_t, std::int32_t> asked;
  for (const ParameterSetting& setting : options.settings) {
    if (!host.Set(setting.id, setting.value)) {
      throw RunError("the module refused parameter " + std::string(kParameters[setting.id].name));
    }
    if (setting.id == kIndependentChannelsId) independent = setting.value != 0;
    asked[setting.id] = setting.value;
  }
  for (const auto& [id, value] : asked) {
    const ParameterInfo& info = kParameters[id];
    if (!info.readable) continue;
    std::optional<std::int32_t> held = host.Get(id);
    if (held && *held != value) {
      std::fprintf(stderr, "zvk-process: %s=%d reads back as %d\n", std::string(info.name).c_str(),
                   static_cast<int>(value), static_cast<int>(*held));
    }
  }
  return independent;
}

std::string ModeName(int channels, bool independent) {
  if (channels == 1) return "mono";
  return independent ? "independent" : "linked";
}

std::vector<std::string> InputLabels(int channels, bool paired, bool independent) {
  if (channels == 1) return {"in"};
  if (paired) return {"in reference", "in primary"};
  if (independent) return {"in ch0", "in ch1"};
  return {"in ch0 (reference)", "in ch1 (primary)"};
}

}  // namespace

void RequestStop() { stopRequested = true; }

JobReport RunProcessJob(const Options& options) {
  std::unique_ptr<StreamSource> source =
      options.input.empty()
          ? std::make_unique<StreamSource>(options.primary, options.reference, options.pad)
          : std::make_unique<StreamSource>(options.input);
  CheckOutputs(source->paths(), options.output, options.trace);

  const int channels = source->channels();
  const bool paired = source->paired();
  const auto rate = static_cast<std::uint32_t>(source->rate());
  const std::uint32_t engineRate = EngineRateFor(rate);
  if (!IsEngineRate(rate)) {
    std::fprintf(stderr,
                 "zvk-process: warning: %u Hz is not an engine rate; the engine runs at %u Hz, so "
                 "its filter bank works at frequencies scaled by %.4g\n",
                 rate, engineRate, static_cast<double>(rate) / engineRate);
  }

  AudioFormat outFormat = source->format();
  outFormat.channels = paired ? 1 : channels;
  if (options.floatOutput) {
    outFormat.format = (outFormat.format & SF_FORMAT_TYPEMASK) | SF_FORMAT_FLOAT;
  }

  if (ExtensionContradicts(options.output, outFormat.format)) {
    std::fprintf(stderr, "zvk-process: note: %s is written as %s, the format of the input\n",
                 options.output.c_str(), DescribeFormat(outFormat.format).c_str());
  }

  ModuleHost host;
  if (!host.Initialize(rate, static_cast<std::uint32_t>(channels))) {
    throw RunError("the module refused a stream of " + std::to_string(channels) +
                   " channel(s) at " + std::to_string(rate) + " Hz");
  }
  const bool independent = ApplySettings(host, options) && channels == 2;
  const ChannelRoles roles = RolesFor(channels, paired, independent);

  AudioWriter writer(options.output, outFormat);
  std::unique_ptr<TraceWriter> trace;
  if (!options.trace.empty()) trace = std::make_unique<TraceWriter>(options.trace);

  JobReport report;
  report.output = options.output;
  report.inputDescription =
      paired ? options.primary + " (primary) + " + options.reference + " (reference)"
             : options.input;
  report.inputFormat = DescribeFormat(source->format().format);
  report.outputFormat = DescribeFormat(outFormat.format);
  report.streamChannels = channels;
  report.outputChannels = outFormat.channels;
  report.rate = rate;
  report.engineRate = engineRate;
  report.mode = ModeName(channels, independent);
  report.bufferFrames = options.bufferFrames;
  report.inputLabels = InputLabels(channels, paired, independent);

  const std::size_t bufferSamples = static_cast<std::size_t>(options.bufferFrames) * channels;
  std::vector<float> input(bufferSamples);
  std::vector<float> output(bufferSamples);
  std::vector<float> primaryOut(options.bufferFrames);
  StreamStats inputStats(channels);
  StreamStats outputStats(outFormat.channels);
  Progress progress(source->frames(), !options.quiet);

  std::int64_t done = 0;
  for (;;) {
    if (stopRequested) throw Interrupted();
    std::int64_t frames = source->Read(input.data(), options.bufferFrames);
    if (frames == 0) break;
    const auto count = static_cast<std::uint32_t>(frames);

    auto wallStart = std::chrono::steady_clock::now();
    double cpuStart = ThreadCpuSeconds();
    if (!host.Process(input.data(), count, output.data())) {
      throw RunError("the module failed to process a buffer");
    }
    report.processCpuSeconds += ThreadCpuSeconds() - cpuStart;
    report.processSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    // With --primary/--reference OUT holds the processed primary alone:
    // output channel 1, which linked mode also copies to channel 0.
    const float* written = output.data();
    if (paired) {
      for (std::uint32_t k = 0; k < count; ++k) primaryOut[k] = output[2 * k + 1];
      written = primaryOut.data();
    }
    writer.Write(written, frames);
    inputStats.Add(input.data(), frames);
    outputStats.Add(written, frames);

    if (trace) {
      TraceRow row{};
      row.time = static_cast<double>(done) / rate;
      row.frames = frames;
      row.primaryRms = BufferRms(input.data(), frames, channels, roles.primary);
      row.referenceRms =
          roles.reference < 0 ? 0.0 : BufferRms(input.data(), frames, channels, roles.reference);
      row.outputRms = BufferRms(output.data(), frames, channels, roles.primary);
      if (!ZVKInspectEngine(host.instance(), roles.companion, count, &row.engine)) {
        throw RunError("the engine cannot be inspected");
      }
      trace->Write(row);
    }
    done += frames;
    progress.Update(done);
  }
  progress.Finish();

  writer.Commit();
  if (trace) trace->Commit();
  report.frames = done;
  report.inputStats = inputStats.channels();
  report.outputStats = outputStats.channels();
  return report;
}

void PrintReport(const JobReport& r) {
  double duration = r.rate == 0 ? 0.0 : static_cast<double>(r.frames) / r.rate;
  std::printf("zvk-process: %s -> %s\n", r.inputDescription.c_str(), r.output.c_str());
  std::printf("  stream       %d channel(s) at %u Hz, %s; engine rate %u Hz\n", r.streamChannels,
              r.rate, r.mode.c_str(), r.engineRate);
  std::printf("  format       %s -> %s, %d channel(s)\n", r.inputFormat.c_str(),
              r.outputFormat.c_str(), r.outputChannels);
  std::printf("  length       %lld frames (%.3f s), in buffers of %u frames\n",
              static_cast<long long>(r.frames), duration, r.bufferFrames);
  if (r.processSeconds > 0.0 && duration > 0.0) {
    std::printf("  processing   %.3f s, %.1fx real time, %.2f%% of one core\n", r.processSeconds,
                duration / r.processSeconds, 100.0 * r.processCpuSeconds / duration);
  } else {
    std::printf("  processing   %.3f s\n", r.processSeconds);
  }
  std::printf("  %-22s %9s %9s %12s\n", "level (dBFS)", "peak", "RMS", "full scale");
  auto row = [](const std::string& label, const ChannelStats& stats) {
    std::printf("  %-22s %9.2f %9.2f %12lld\n", label.c_str(), ToDecibels(stats.peak),
                ToDecibels(stats.Rms()), static_cast<long long>(stats.fullScale));
  };
  for (std::size_t c = 0; c < r.inputStats.size(); ++c) row(r.inputLabels[c], r.inputStats[c]);
  for (std::size_t c = 0; c < r.outputStats.size(); ++c) {
    row(r.outputStats.size() == 1 ? "out" : "out ch" + std::to_string(c), r.outputStats[c]);
  }
}

}  // namespace zvk_process
