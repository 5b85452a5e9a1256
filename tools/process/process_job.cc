#include "tools/process/process_job.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "adapter/inspect.h"
#include "adapter/supported_rates.h"
#include "engine/engine_state.h"
#include "tools/bank/bank_json.h"
#include "tools/process/audio_file.h"
#include "tools/process/engine_rate.h"
#include "tools/process/errors.h"
#include "tools/process/messages.h"
#include "tools/process/module_host.h"
#include "tools/process/output_format.h"
#include "tools/process/output_target.h"
#include "tools/process/parameter_table.h"
#include "tools/process/plot_runner.h"
#include "tools/process/progress.h"
#include "tools/process/stream_source.h"
#include "tools/process/temp_file.h"
#include "tools/process/trace_writer.h"

namespace zvk_process {
namespace {

// Frames read, written and measured at a time, in whole host buffers (one
// buffer when a buffer is longer).
constexpr std::int64_t kChunkFrames = 16384;

std::optional<struct stat> StatOf(const std::string& path) {
  struct stat st {};
  if (path == "-" || stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool SameFile(const std::string& a, const std::string& b) {
  auto sa = StatOf(a);
  auto sb = StatOf(b);
  // Devices, FIFOs and sockets are streams: /dev/null can be OUT and the trace.
  return sa && sb && S_ISREG(sa->st_mode) && sa->st_dev == sb->st_dev && sa->st_ino == sb->st_ino;
}

// OUT, the trace and the plot must not overwrite an input or each other,
// and must not name a directory.
void CheckOutputs(const std::vector<std::string>& inputs, const Options& options) {
  std::vector<std::pair<std::string, std::string>> outputs{{"OUT", options.output}};
  if (!options.trace.empty()) outputs.emplace_back("--trace", options.trace);
  if (!options.plot.empty()) outputs.emplace_back("--plot", options.plot);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::string& out = outputs[i].second;
    if (out == "-") continue;
    auto st = StatOf(out);
    if (st && S_ISDIR(st->st_mode)) throw InputError(out + " is a directory");
    for (const std::string& in : inputs) {
      if (out == in || SameFile(out, in)) {
        throw InputError(out + " names the same file as the input " + in);
      }
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (out == outputs[j].second || SameFile(out, outputs[j].second)) {
        throw InputError(outputs[i].first + " names the same file as " + outputs[j].first);
      }
    }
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

// Whether --independent or --set independent-channels leaves parameter 16
// on at the end of the list.
bool AsksIndependent(const Options& options) {
  bool independent = options.independent;
  for (const ParameterSetting& setting : options.settings) {
    if (setting.id == kIndependentChannelsId) independent = setting.value != 0;
  }
  return independent;
}

// Applies --independent and the --set list in order, then reports values
// the module holds differently from what was asked.
void ApplySettings(ModuleHost& host, const Options& options) {
  if (options.independent) host.Set(kIndependentChannelsId, 1);
  std::map<std::uint32_t, std::int32_t> asked;
  for (const ParameterSetting& setting : options.settings) {
    if (!host.Set(setting.id, setting.value)) {
      throw RunError("the module refused parameter " + std::string(kParameters[setting.id].name));
    }
    asked[setting.id] = setting.value;
  }
  for (const auto& [id, value] : asked) {
    const ParameterInfo& info = kParameters[id];
    if (!info.readable) continue;
    std::optional<std::int32_t> held = host.Get(id);
    if (held && *held != value) {
      Note("%s=%d reads back as %d", std::string(info.name).c_str(), static_cast<int>(value),
           static_cast<int>(*held));
    }
  }
}

std::string ModeName(int channels, bool paired, bool independent) {
  if (channels == 1) return "mono";
  if (paired) {
    return independent ? "independent (primary and reference each against silence)"
                       : "linked (the reference steers the primary)";
  }
  return independent ? "independent (ch0 and ch1 each against silence)"
                     : "linked (ch0 reference, ch1 processed)";
}

// The first line of a two-channel run: which channel does what.
void SayRoles(int channels, bool paired, bool independent) {
  if (channels != 2) return;
  if (paired) {
    Say(independent ? "zvk-process: independent: the primary is processed against silence, the "
                      "reference unused; OUT holds the processed primary\n"
                    : "zvk-process: linked: the reference steers the primary; OUT holds the "
                      "processed primary\n");
  } else if (independent) {
    Say("zvk-process: independent: ch0 and ch1 are processed separately, each against "
        "silence\n");
  } else {
    Say("zvk-process: linked: ch0 is the reference (it steers), ch1 is processed, and both "
        "output channels carry processed ch1 (--independent processes each channel alone)\n");
  }
}

std::vector<std::string> InputLabels(int channels, bool paired, bool independent) {
  if (channels == 1) return {"in"};
  if (paired) return {"in reference", "in primary"};
  if (independent) return {"in ch0", "in ch1"};
  return {"in ch0 (reference)", "in ch1 (primary)"};
}

// A file cut short: libsndfile reads what is there; say how much is missing.
void NoteShortInputs(const StreamSource& source, bool afterReading) {
  for (const AudioReader* reader : source.readers()) {
    const std::int64_t promised = reader->promisedFrames();
    const std::int64_t present = afterReading ? reader->framesRead() : reader->frames();
    if (afterReading ? present < reader->frames() : present < promised) {
      Note("%s ends after %lld frames, but its header promises %lld; processing the %lld "
           "frames there are",
           reader->name().c_str(), static_cast<long long>(present),
           static_cast<long long>(afterReading ? reader->frames() : promised),
           static_cast<long long>(present));
    }
  }
}

std::string TitleFor(const Options& options, const JobReport& report) {
  std::string in = options.input.empty() ? options.primary : options.input;
  std::size_t slash = in.find_last_of('/');
  if (slash != std::string::npos) in = in.substr(slash + 1);
  if (in == "-") in = "standard input";
  return "zvk-process: " + in + ", " + std::to_string(report.rate) + " Hz, " +
         (report.streamChannels == 1 ? std::string("mono")
                                     : report.mode.substr(0, report.mode.find(' ')));
}

}  // namespace

std::string BankJsonFor(std::uint32_t engineRate) {
  for (const SupportedRate& entry : SupportedRates) {
    if (entry.rate != engineRate) continue;
    auto core = std::make_unique<zvk::EngineCore>();
    auto config = std::make_unique<zvk::RateConfig>();
    entry.setup(*core, *config);
    return zvk_bank::BankJson(entry.rate, *config);
  }
  return "";
}

JobReport RunProcessJob(const Options& options) {
  const auto runStart = std::chrono::steady_clock::now();
  if (!options.plot.empty()) {
    // Before anything is read or written: a long run should not end in it.
    std::string missing = PlotToolsMissing();
    if (!missing.empty()) throw RunError("--plot: " + missing);
  }
  std::unique_ptr<StreamSource> source =
      options.input.empty()
          ? std::make_unique<StreamSource>(options.primary, options.reference, options.pad)
          : std::make_unique<StreamSource>(options.input);
  CheckOutputs(source->paths(), options);

  const int channels = source->channels();
  const bool paired = source->paired();
  const auto rate = static_cast<std::uint32_t>(source->rate());
  const std::uint32_t engineRate = EngineRateFor(rate);
  const bool independent = AsksIndependent(options) && channels == 2;

  AudioFormat outFormat = source->format();
  outFormat.channels = paired ? 1 : channels;
  const OutputFormatChoice choice =
      ChooseOutputFormat(options.output, options.type, source->format().format,
                         outFormat.channels, outFormat.rate, options.floatOutput);
  outFormat.format = choice.format;

  // Every output is opened before anything is said or done, so that a bad
  // one ends the run with its one error line.
  AudioWriter writer(options.output, outFormat);
  std::unique_ptr<TraceWriter> trace;
  if (!options.trace.empty()) trace = std::make_unique<TraceWriter>(options.trace);
  // The plot's own copy of the trace, read back by the plot script.
  struct FdCloser {
    int fd = -1;
    ~FdCloser() {
      if (fd >= 0) close(fd);
    }
  } plotTraceFile;
  std::unique_ptr<OutputTarget> plotTarget;
  std::unique_ptr<TraceWriter> plotTrace;
  if (!options.plot.empty()) {
    plotTarget = std::make_unique<OutputTarget>(options.plot);
    plotTraceFile.fd = OpenAnonymousFile();
    plotTrace = std::make_unique<TraceWriter>(plotTraceFile.fd);
  }

  SayRoles(channels, paired, independent);
  if (AsksIndependent(options) && channels == 1) {
    Note("--independent has no effect on a mono stream: its one channel is processed against "
         "silence either way");
  }
  if (!IsEngineRate(rate)) {
    Warning("%u Hz is not an engine rate; the engine runs at %u Hz, so its filter bank works at "
            "frequencies scaled by %.4g",
            rate, engineRate, static_cast<double>(rate) / engineRate);
  }
  if (!choice.note.empty()) Note("%s", choice.note.c_str());
  NoteShortInputs(*source, false);

  ModuleHost host;
  if (!host.Initialize(rate, static_cast<std::uint32_t>(channels))) {
    throw RunError("the module refused a stream of " + std::to_string(channels) +
                   " channel(s) at " + std::to_string(rate) + " Hz");
  }
  ApplySettings(host, options);
  const ChannelRoles roles = RolesFor(channels, paired, independent);

  JobReport report;
  report.output = options.output == "-" ? "standard output" : options.output;
  report.inputDescription =
      paired ? options.primary + " (primary) + " + options.reference + " (reference)"
             : (options.input == "-" ? "standard input" : options.input);
  report.inputFormat = DescribeFormat(source->format().format);
  report.outputFormat = DescribeFormat(outFormat.format);
  report.streamChannels = channels;
  report.outputChannels = outFormat.channels;
  report.rate = rate;
  report.engineRate = engineRate;
  report.mode = ModeName(channels, paired, independent);
  report.bufferFrames = options.bufferFrames;
  report.inputLabels = InputLabels(channels, paired, independent);

  // Files are read and written, and the statistics taken, a chunk of whole
  // buffers at a time, so that each call to libsndfile moves many buffers;
  // the module still gets one buffer per Process call, as a host gives it.
  const std::int64_t bufferFrames = options.bufferFrames;
  const std::int64_t chunkFrames =
      bufferFrames * std::max<std::int64_t>(1, kChunkFrames / bufferFrames);
  const std::size_t chunkSamples = static_cast<std::size_t>(chunkFrames) * channels;
  std::vector<float> input(chunkSamples);
  std::vector<float> output(chunkSamples);
  std::vector<float> primaryOut(paired ? static_cast<std::size_t>(chunkFrames) : 0);
  StreamStats inputStats(channels);
  StreamStats outputStats(outFormat.channels);
  Progress progress(source->frames(), !options.quiet);
  const bool tracing = trace || plotTrace;

  // The time inside Process: around each call when the engine is inspected
  // between calls, else around the chunk's calls.
  std::chrono::steady_clock::time_point wallStart;
  double cpuStart = 0.0;
  auto startClock = [&] {
    wallStart = std::chrono::steady_clock::now();
    cpuStart = ThreadCpuSeconds();
  };
  auto stopClock = [&] {
    report.processCpuSeconds += ThreadCpuSeconds() - cpuStart;
    report.processSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  };

  std::int64_t done = 0;
  for (;;) {
    ThrowIfStopped();
    std::int64_t frames = source->Read(input.data(), chunkFrames);
    if (frames == 0) break;

    if (!tracing) startClock();
    for (std::int64_t at = 0; at < frames; at += bufferFrames) {
      const std::int64_t bufferLength = std::min(bufferFrames, frames - at);
      const auto count = static_cast<std::uint32_t>(bufferLength);
      const float* in = input.data() + static_cast<std::size_t>(at) * channels;
      float* out = output.data() + static_cast<std::size_t>(at) * channels;
      if (tracing) startClock();
      if (!host.Process(in, count, out)) {
        throw RunError("the module failed to process a buffer");
      }
      if (!tracing) continue;
      stopClock();
      TraceRow row{};
      row.time = static_cast<double>(done + at) / rate;
      row.frames = bufferLength;
      row.primaryRms = BufferRms(in, bufferLength, channels, roles.primary);
      row.referenceRms =
          roles.reference < 0 ? 0.0 : BufferRms(in, bufferLength, channels, roles.reference);
      row.outputRms = BufferRms(out, bufferLength, channels, roles.primary);
      if (!ZVKInspectEngine(host.instance(), roles.companion, count, &row.engine)) {
        throw RunError("the engine cannot be inspected");
      }
      if (trace) trace->Write(row);
      if (plotTrace) plotTrace->Write(row);
    }
    if (!tracing) stopClock();

    // With --primary/--reference OUT holds the processed primary alone:
    // output channel 1, which linked mode also copies to channel 0.
    const float* written = output.data();
    if (paired) {
      for (std::int64_t k = 0; k < frames; ++k) {
        primaryOut[static_cast<std::size_t>(k)] = output[2 * static_cast<std::size_t>(k) + 1];
      }
      written = primaryOut.data();
    }
    writer.Write(written, frames);
    StreamStats::AddBoth(inputStats, input.data(), outputStats, written, frames);
    done += frames;
    progress.Update(done);
  }
  progress.Finish();
  NoteShortInputs(*source, true);

  report.frames = done;
  report.inputStats = inputStats.channels();
  report.outputStats = outputStats.channels();
  // The plot first: when it cannot be drawn, the run fails and leaves no
  // output behind.
  if (plotTrace) {
    plotTrace->Commit();
    lseek(plotTraceFile.fd, 0, SEEK_SET);
    if (!RunPlotScript("plot_trace.py",
                       {"-", "-", "--title", TitleFor(options, report), "--bank",
                        BankJsonFor(engineRate)},
                       plotTraceFile.fd, plotTarget->fd())) {
      throw RunError("--plot: " + options.plot + " not drawn");
    }
  }
  writer.Commit();
  if (trace) trace->Commit();
  if (plotTarget) plotTarget->Commit();
  report.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
  return report;
}

void PrintReport(const JobReport& r) {
  double duration = r.rate == 0 ? 0.0 : static_cast<double>(r.frames) / r.rate;
  Say("zvk-process: %s -> %s\n", r.inputDescription.c_str(), r.output.c_str());
  Say("  stream       %d channel(s) at %u Hz, %s; engine rate %u Hz\n", r.streamChannels, r.rate,
      r.mode.c_str(), r.engineRate);
  Say("  format       %s -> %s, %d channel(s)\n", r.inputFormat.c_str(), r.outputFormat.c_str(),
      r.outputChannels);
  Say("  length       %lld frames (%.3f s), in buffers of %u frame%s\n",
      static_cast<long long>(r.frames), duration, r.bufferFrames, r.bufferFrames == 1 ? "" : "s");
  if (r.processSeconds > 0.0 && duration > 0.0) {
    Say("  processing   %.3f s in Process, %.1fx real time, %.2f%% of one core\n",
        r.processSeconds, duration / r.processSeconds, 100.0 * r.processCpuSeconds / duration);
  } else {
    Say("  processing   %.3f s in Process\n", r.processSeconds);
  }
  Say("  wall time    %.3f s for the whole run (reading, processing, writing)\n", r.wallSeconds);
  Say("  %-22s %9s %9s %12s\n", "level (dBFS)", "peak", "RMS", "full scale");
  auto row = [](const std::string& label, const ChannelStats& stats) {
    Say("  %-22s %9.2f %9.2f %12lld\n", label.c_str(), ToDecibels(stats.peak),
        ToDecibels(stats.Rms()), static_cast<long long>(stats.fullScale));
  };
  for (std::size_t c = 0; c < r.inputStats.size(); ++c) row(r.inputLabels[c], r.inputStats[c]);
  for (std::size_t c = 0; c < r.outputStats.size(); ++c) {
    row(r.outputStats.size() == 1 ? "out" : "out ch" + std::to_string(c), r.outputStats[c]);
  }
}

}  // namespace zvk_process
