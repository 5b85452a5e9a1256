/*
 * Takes one job from its options to a printed report. The ProcessJob constructor checks and opens
 * everything, plans the channels and sets up the module; Loop streams the audio through the
 * module, the optional limiter and the writer while it gathers figures; Finish commits the
 * outputs, draws the plot and returns the report. They must run once each and in that order, as
 * RunProcessJob does, because each builds on members the one before has filled. PrintReport and
 * LiftLines then turn the finished JobReport into text.
 */
#include "tools/process/process_job.h"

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
#include "host/audio_file.h"
#include "host/calibration.h"
#include "host/channel_levels.h"
#include "host/channel_plan.h"
#include "host/engine_rate.h"
#include "host/errors.h"
#include "host/messages.h"
#include "host/module_host.h"
#include "host/output_format.h"
#include "host/output_target.h"
#include "host/parameter_table.h"
#include "host/presets.h"
#include "host/stream_source.h"
#include "host/temp_file.h"
#include "host/trace_writer.h"
#include "tools/bank/bank_json.h"
#include "tools/process/host_layer.h"
#include "tools/process/output_checks.h"
#include "tools/process/plot_runner.h"
#include "tools/process/progress.h"

namespace zvk_process {
namespace {

// Frames read, written and measured at a time, in whole host buffers (one
// buffer when a buffer is longer).
constexpr std::int64_t kChunkFrames = 16384;

// Counts the calling thread alone, so work done in other threads at the same time does not enter
// the figure.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Applies --independent, the preset, the calibrated reference gain and the
// --set list in that order, then reports values the module holds
// differently from what was asked.
void ApplySettings(ModuleHost& host, const Options& options,
                   const std::optional<Calibration>& calibration) {
  // Sent ahead of the list, so a later --set independent-channels=0 still has the last word.
  if (options.independent) host.Set(kIndependentChannelsId, 1);
  // Keyed by id, so that only the last value asked for is compared with the module's. If a preset
  // gives 60 and --set then gives 70, the check below looks for 70 alone.
  std::map<std::uint32_t, std::int32_t> asked;
  std::vector<ParameterSetting> settings;
  if (!options.preset.empty()) settings = PresetSettings(options.preset);
  // Placed between the preset and the --set list: the calibrated gain replaces the preset's, and
  // an explicit --set reference-gain-db replaces both.
  if (calibration) settings.push_back({ParamReferenceGainDb, calibration->referenceGainDb});
  settings.insert(settings.end(), options.settings.begin(), options.settings.end());
  for (const ParameterSetting& setting : settings) {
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

// A file cut short: libsndfile reads what is there; say how much is missing.
// Only a header states a length a file can fall short of.
void NoteShortInputs(const StreamSource& source, bool afterReading) {
  for (const AudioReader* reader : source.readers()) {
    if (!reader->lengthInHeader()) continue;
    const std::int64_t promised = reader->promisedFrames();
    // Each of the two calls looks for a different shortfall. If a header promises 1000 frames and
    // the reader finds 900, the call before reading reports it; the call afterwards speaks only if
    // fewer than 900 were read, so the same gap is not reported twice.
    const std::int64_t present = afterReading ? reader->framesRead() : reader->frames();
    if (afterReading ? present < reader->frames() : present < promised) {
      Note(
          "%s ends after %lld frames, but its header promises %lld; processing the %lld "
          "frames there are",
          reader->name().c_str(), static_cast<long long>(present),
          static_cast<long long>(afterReading ? reader->frames() : promised),
          static_cast<long long>(present));
    }
  }
}

// --calibrate: the reference's quiet level, read from its file before the
// run, and the gain the rule gives for it.
Calibration CalibrateFromReference(const Options& options, const ChannelPlan& plan) {
  // A negative index means that no channel steers, which leaves nothing to measure.
  if (plan.reference < 0) {
    throw InputError(
        "--calibrate needs a reference: --reference FILE, or a two-channel IN with --layout "
        "linked (ch0 steers), without --independent");
  }
  // In a paired run the reference is a file of its own; otherwise it is one channel of IN, picked
  // by the plan's index.
  return CalibrateForQuietLevel(plan.paired ? QuietLevelOfReferenceFile(options.reference)
                                            : QuietLevelOfFile(options.input, plan.reference));
}

std::string TitleFor(const Options& options, const JobReport& report) {
  auto name = [](std::string path) {
    std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) path = path.substr(slash + 1);
    return path == "-" ? std::string("standard input") : path;
  };
  // Both inputs: the primary, and the reference that steers it.
  std::string what = options.input.empty()
                         ? name(options.primary) + " against " + name(options.reference)
                         : name(options.input);
  // A one-channel stream is titled "mono" whatever mode the plan names.
  return "zvk-process: " + what + ", " + std::to_string(report.rate) + " Hz, " +
         (report.streamChannels == 1 ? std::string("mono") : report.mode);
}

}  // namespace

// Runs the rate's own setup on a scratch engine and record, then writes the record as JSON, so the
// plot is given the same setup result that the rate table yields. Returns an empty string for a
// rate that is not in SupportedRates.
std::string BankJsonFor(std::uint32_t engineRate) {
  for (const SupportedRate& entry : SupportedRates) {
    if (entry.rate != engineRate) continue;
    auto core = std::make_unique<zvk::EngineCore>();
    auto config = std::make_unique<zvk::RateRecord>();
    entry.setup(*core, *config);
    return zvk_bank::BankJson(entry.rate, *config);
  }
  return "";
}

// A negative descriptor stands for no file and is left alone.
ProcessJob::FdCloser::~FdCloser() {
  if (fd >= 0) close(fd);
}

// The order of the steps matters. Paths are compared before an output is opened, the outputs are
// opened before the first message, and the calibration is done before the settings that carry its
// gain. A throw at any point destroys the members built so far, and nothing has been committed by
// then.
ProcessJob::ProcessJob(const Options& options, bool showProgress)
    : options_(options), showProgress_(showProgress), runStart_(std::chrono::steady_clock::now()) {
  if (!options_.plot.empty()) {
    // Before anything is read or written: a long run should not end in it.
    std::string missing = PlotToolsMissing();
    if (!missing.empty()) throw RunError("--plot: " + missing);
  }
  // Without IN the two files of --primary and --reference form the stream; --pad is passed on for
  // such a pair only.
  source_ = options_.input.empty()
                ? std::make_unique<StreamSource>(options_.primary, options_.reference, options_.pad)
                : std::make_unique<StreamSource>(options_.input);
  CheckOutputs(source_->paths(), options_);

  const int channels = source_->channels();
  // From here on the plan says which channels are programme, which is the reference and what OUT
  // holds. Loop takes its channel indices from it.
  plan_ = PlanChannels(source_->shape(), options_.layout.value_or(FileLayout::Stereo),
                       AsksIndependent(options_));
  rate_ = static_cast<std::uint32_t>(source_->rate());
  engineRate_ = EngineRateFor(rate_);

  // OUT starts as a copy of the input's format, so the sample rate carries over; the channel count
  // and the coding are then replaced.
  outFormat_ = source_->format();
  outFormat_.channels = plan_.outputChannels;
  const OutputFormatChoice choice =
      ChooseOutputFormat(options_.output, options_.type, source_->format().format,
                         outFormat_.channels, outFormat_.rate, options_.floatOutput);
  outFormat_.format = choice.format;
  // Asked before the writer exists, so an empty input is refused without touching OUT.
  if (source_->frames() == 0 && !EmptyFileReadsBack(outFormat_)) {
    throw InputError(source_->readers().front()->name() + " has no frames, and an empty " +
                     DescribeFormat(outFormat_.format) +
                     " file would not read back; write WAV or CAF instead");
  }

  // Every output is opened before anything is said or done, so that a bad
  // one ends the run with its one error line.
  const Compression compression = options_.compression.empty()
                                      ? Compression{}
                                      : CompressionFor(outFormat_.format, outFormat_.rate,
                                                       outFormat_.channels, options_.compression);
  writer_ = std::make_unique<AudioWriter>(options_.output, outFormat_, compression);
  if (!options_.trace.empty()) trace_ = std::make_unique<TraceWriter>(options_.trace);
  if (!options_.plot.empty()) {
    plotTarget_ = std::make_unique<OutputTarget>(options_.plot);
    // The plot has its own trace in an unnamed file, so --plot works without --trace. Finish hands
    // this descriptor to the script as standard input.
    plotTraceFile_.fd = OpenAnonymousFile();
    plotTrace_ = std::make_unique<TraceWriter>(plotTraceFile_.fd);
  }

  if (!plan_.rolesLine.empty()) Say("%s", plan_.rolesLine.c_str());
  if (AsksIndependent(options_) && channels == 1) {
    Note(
        "--independent has no effect on a mono stream: its one channel is processed against "
        "silence either way");
  }
  // The factor is the stream's rate over the engine's. If a 50000 Hz stream ran on an engine at
  // 48000 Hz, it would be 1.042, and a band meant for 1000 Hz would sit near 1042 Hz.
  if (!IsEngineRate(rate_)) {
    Warning(
        "%u Hz is not an engine rate; the engine runs at %u Hz, so its filter bank works at "
        "frequencies scaled by %.4g",
        rate_, engineRate_, static_cast<double>(rate_) / engineRate_);
  }
  if (!choice.note.empty()) Note("%s", choice.note.c_str());
  NoteShortInputs(*source_, false);

  if (options_.calibrate) {
    // Stored in the report first, because ApplySettings below takes the calibration from there.
    report_.calibration = CalibrateFromReference(options_, plan_);
    const Calibration& c = *report_.calibration;
    Note(
        "--calibrate: the reference is at %.1f dBFS RMS when quiet, so the lift begins 10 dB "
        "above, at %.1f dBFS: reference-gain-db=%d (--set reference-gain-db=%d gives the same)",
        c.quietDbfs, c.onsetDbfs, static_cast<int>(c.referenceGainDb),
        static_cast<int>(c.referenceGainDb));
  }
  host_ = std::make_unique<ModuleHost>();
  // The stereo mode runs on an instance initialised for two channels.
  const int moduleChannels = plan_.stereo ? 2 : channels;
  if (!host_->Initialize(rate_, static_cast<std::uint32_t>(moduleChannels))) {
    throw RunError("the module refused a stream of " + std::to_string(moduleChannels) +
                   " channel(s) at " + std::to_string(rate_) + " Hz");
  }
  ApplySettings(*host_, options_, report_.calibration);
  if (options_.limiter) {
    // Built for OUT's channel count, not the module's, since it works on the samples about to be
    // written.
    limiter_ = std::make_unique<AlignedLimiter>(rate_, outFormat_.channels, *options_.limiter);
    report_.limiterOn = true;
    report_.limiterCeilingDbfs = options_.limiter->ceilingDbfs;
  }
  // The name is taken from the preset's own entry, not from the text typed.
  if (!options_.preset.empty()) report_.preset = FindPreset(options_.preset)->name;
  report_.hasReference = plan_.reference >= 0;
  // Read back from the module, so it reflects the preset, the calibration and --set together; the
  // default stands in when the module returns no value. LiftLines derives the onset of the lift
  // from it.
  report_.referenceGainDb =
      host_->Get(ParamReferenceGainDb)
          .value_or(zvk_parameters::kParameters[ParamReferenceGainDb].defaultValue);

  auto shown = [](const std::string& path) {
    return path == "-" ? std::string("standard input") : Quoted(path);
  };
  report_.output = options_.output == "-" ? "standard output" : Quoted(options_.output);
  report_.inputDescription = plan_.paired ? Quoted(options_.primary) + " (primary) + " +
                                                Quoted(options_.reference) + " (reference)"
                                          : shown(options_.input);
  report_.inputFormat = DescribeFormat(source_->format().format);
  report_.outputFormat = DescribeFormat(outFormat_.format);
  if (!options_.compression.empty()) {
    report_.outputFormat +=
        " (" + DescribeCompression(outFormat_.format, options_.compression) + ")";
  }
  report_.streamChannels = channels;
  report_.outputChannels = outFormat_.channels;
  report_.rate = rate_;
  report_.engineRate = engineRate_;
  report_.mode = plan_.mode;
  report_.bufferFrames = options_.bufferFrames;
  report_.inputLabels = plan_.inputLabels;
}

ProcessJob::~ProcessJob() = default;

// Each pass reads a chunk, sends it through the module buffer by buffer, picks out OUT's channels,
// limits them if asked, then writes and measures them. Nothing is committed here, so a stop or an
// error leaves Loop before any output is final.
void ProcessJob::Loop() {
  const int channels = plan_.streamChannels;
  // Files are read and written, and the statistics taken, a chunk of whole
  // buffers at a time, so that each call to libsndfile moves many buffers;
  // the module still gets one buffer per Process call, as a host gives it.
  const std::int64_t bufferFrames = options_.bufferFrames;
  // Rounds the chunk down to whole buffers, but never below one. Buffers of 480 frames give 34 *
  // 480 = 16320; a buffer of 20000 gives 16384 / 20000 = 0, raised to 1, so 20000. The buffer
  // length must be at least 1 for the division.
  const std::int64_t chunkFrames =
      bufferFrames * std::max<std::int64_t>(1, kChunkFrames / bufferFrames);
  const int moduleChannels = plan_.moduleOutputChannels;
  const auto frameCount = static_cast<std::size_t>(chunkFrames);
  std::vector<float> input(frameCount * static_cast<std::size_t>(channels));
  std::vector<float> output(frameCount * static_cast<std::size_t>(moduleChannels));
  // OUT holds one channel of the module's two: the processed primary.
  const bool oneOfTwo = outFormat_.channels != moduleChannels;
  std::vector<float> primaryOut(oneOfTwo ? frameCount : 0);
  StreamStats inputStats(channels);
  StreamStats outputStats(outFormat_.channels);
  Progress progress(source_->frames(), showProgress_ && !options_.quiet);
  // The lift of the programme: its processed channel or channels.
  LiftMeter lift(rate_);
  std::vector<float> limited;
  if (limiter_) {
    // Flush empties the limiter's delayed tail into this same buffer, so it must hold latency()
    // frames even where that is more than a chunk.
    limited.resize(std::max<std::size_t>(static_cast<std::size_t>(chunkFrames),
                                         limiter_->limiter().latency()) *
                   static_cast<std::size_t>(outFormat_.channels));
  }
  const bool tracing = trace_ || plotTrace_;

  // The time inside Process: around each call when the engine is inspected
  // between calls, else around the chunk's calls.
  std::chrono::steady_clock::time_point wallStart;
  double cpuStart = 0.0;
  auto startClock = [&] {
    wallStart = std::chrono::steady_clock::now();
    cpuStart = ThreadCpuSeconds();
  };
  auto stopClock = [&] {
    report_.processCpuSeconds += ThreadCpuSeconds() - cpuStart;
    report_.processSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  };

  std::int64_t done = 0;
  for (;;) {
    // A stop request is noticed here once per chunk.
    ThrowIfStopped();
    std::int64_t frames = source_->Read(input.data(), chunkFrames);
    // An empty input leaves at once, with zero frames done and the report still filled in below.
    if (frames == 0) break;

    if (!tracing) startClock();
    for (std::int64_t at = 0; at < frames; at += bufferFrames) {
      // The last buffer of a chunk may be short: 1000 frames in buffers of 480 go out as 480, 480
      // and 40.
      const std::int64_t bufferLength = std::min(bufferFrames, frames - at);
      const auto count = static_cast<std::uint32_t>(bufferLength);
      // Samples are interleaved, so a frame offset is multiplied by the channel count, which can
      // differ between the input and the module's output.
      const float* in = input.data() + static_cast<std::size_t>(at) * channels;
      float* out = output.data() + static_cast<std::size_t>(at) * moduleChannels;
      if (tracing) startClock();
      const bool processed =
          plan_.stereo ? host_->ProcessStereo(in, channels, plan_.stereoChannels, count, out)
                       : host_->Process(in, count, out);
      if (!processed) throw RunError("the module failed to process a buffer");
      if (!tracing) continue;
      stopClock();
      TraceRow row{};
      // The start of the buffer in stream time. `done` grows only after the whole chunk, so `at`
      // is added: at 48000 Hz, 16320 done and 480 into the chunk give 16800 / 48000 = 0.35 s.
      row.time = static_cast<double>(done + at) / rate_;
      row.frames = bufferLength;
      if (plan_.stereo) {
        // Both programme channels, and the reference as the module hears it.
        row.primaryRms = ChannelsRms(in, bufferLength, channels, 0, plan_.programmeCount);
        // Without a reference the trace shows 0; two reference channels are measured folded into
        // one, and a single one is measured directly.
        row.referenceRms = plan_.referenceCount == 0 ? 0.0
                           : plan_.referenceCount == 2
                               ? FoldedRms(in, bufferLength, channels, plan_.reference)
                               : BufferRms(in, bufferLength, channels, plan_.reference);
        row.outputRms = ChannelsRms(out, bufferLength, 2, 0, plan_.programmeCount);
      } else {
        row.primaryRms = BufferRms(in, bufferLength, channels, plan_.primary);
        row.referenceRms =
            plan_.reference < 0 ? 0.0 : BufferRms(in, bufferLength, channels, plan_.reference);
        row.outputRms = BufferRms(out, bufferLength, channels, plan_.primary);
      }
      // Has to come before the next buffer is processed, so that the row pairs these levels with
      // the state this buffer left. The clock is already stopped, which keeps the inspection out
      // of the processing time.
      if (!ZVKInspectEngine(host_->instance(), plan_.companion, count, &row.engine)) {
        throw RunError("the engine cannot be inspected");
      }
      if (trace_) trace_->Write(row);
      if (plotTrace_) plotTrace_->Write(row);
    }
    if (!tracing) stopClock();

    // With a mono primary and a reference file OUT holds the processed
    // primary alone: one of the module's two output channels.
    const float* written = output.data();
    if (oneOfTwo) {
      for (std::size_t k = 0; k < static_cast<std::size_t>(frames); ++k) {
        // Takes one channel out of interleaved pairs: with outputFrom 1, frame 3 is sample 2 * 3 +
        // 1 = 7.
        primaryOut[k] = output[2 * k + static_cast<std::size_t>(plan_.outputFrom)];
      }
      written = primaryOut.data();
    }
    if (limiter_) {
      // Measured on the samples before the limiter, so the lift is the module's alone and input
      // and output frames still line up.
      lift.Add(input.data(), channels, plan_.programmeFirst, plan_.programmeCount, plan_.reference,
               written, outFormat_.channels, static_cast<std::size_t>(frames),
               plan_.referenceCount);
      // The limiter can hand back fewer frames than it was given while it holds some for its look
      // ahead. For this reason OUT is written and measured by `ready`, apart from the input.
      const std::size_t ready =
          limiter_->Process(written, limited.data(), static_cast<std::size_t>(frames));
      writer_->Write(limited.data(), static_cast<std::int64_t>(ready));
      inputStats.Add(input.data(), frames);
      outputStats.Add(limited.data(), static_cast<std::int64_t>(ready));
    } else {
      writer_->Write(written, frames);
      // The lift and the statistics of the input and of OUT in one pass.
      lift.Add(input.data(), channels, plan_.programmeFirst, plan_.programmeCount, plan_.reference,
               written, outFormat_.channels, static_cast<std::size_t>(frames), plan_.referenceCount,
               &inputStats, &outputStats);
    }
    done += frames;
    progress.Update(done);
  }
  if (limiter_) {
    // Without this flush OUT would lack the frames the limiter still holds.
    const std::size_t ready = limiter_->Flush(limited.data());
    writer_->Write(limited.data(), static_cast<std::int64_t>(ready));
    outputStats.Add(limited.data(), static_cast<std::int64_t>(ready));
    // Read after the flush, so that the tail counts too.
    report_.limitedFrames = limiter_->limiter().limitedFrames();
    report_.limiterSmallestGain = limiter_->limiter().smallestGain();
  }
  progress.Finish();
  NoteShortInputs(*source_, true);

  report_.frames = done;
  report_.lift = lift.Figures();
  report_.inputStats = inputStats.channels();
  report_.outputStats = outputStats.channels();
}

// The check for a changed input stands ahead of every Commit, so a run whose source changed
// meanwhile throws with none of its outputs committed. Once the audio is committed, a plot that
// fails is noted in the report instead of thrown.
JobReport ProcessJob::Finish() {
  source_->ThrowIfChanged();
  // The audio and the trace first: a plot that cannot be drawn, or is
  // stopped, never costs the processed audio.
  writer_->Commit();
  if (trace_) trace_->Commit();
  if (plotTrace_) {
    plotTrace_->Commit();
    // The script inherits this descriptor together with its offset, which writing has left at the
    // end; without the rewind it would find no rows.
    lseek(plotTraceFile_.fd, 0, SEEK_SET);
    bool drawn = false;
    try {
      drawn = RunPlotScript(
          "plot_trace.py",
          {"-", "-", "--title", TitleFor(options_, report_), "--bank", BankJsonFor(engineRate_)},
          plotTraceFile_.fd, plotTarget_->fd());
    } catch (const Interrupted& stop) {
      // Kept in the report and not rethrown, so the caller still receives the figures of the
      // finished audio and can act on the signal.
      report_.plotStopSignal = stop.signal();
    }
    if (drawn) {
      // Reached only when the script succeeded, so a partly drawn image is not committed.
      plotTarget_->Commit();
    } else {
      report_.plotError = "--plot: " + Quoted(options_.plot) + " not drawn; " + report_.output +
                          (trace_ ? " and the trace are" : " is") + " written";
    }
  }
  // Counted from the constructor's start, so the checks, any calibration and the plot are
  // included.
  report_.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart_).count();
  return report_;
}

JobReport RunProcessJob(const Options& options) {
  ProcessJob job(options);
  job.Loop();
  return job.Finish();
}

void PrintReport(const JobReport& r) {
  // A rate of zero gives a length of zero here instead of a division by zero.
  double duration = r.rate == 0 ? 0.0 : static_cast<double>(r.frames) / r.rate;
  Say("zvk-process: %s -> %s\n", r.inputDescription.c_str(), r.output.c_str());
  Say("  stream       %d channel(s) at %u Hz, %s; engine rate %u Hz\n", r.streamChannels, r.rate,
      r.mode.c_str(), r.engineRate);
  Say("  format       %s -> %s, %d channel(s)\n", r.inputFormat.c_str(), r.outputFormat.c_str(),
      r.outputChannels);
  Say("  length       %lld frames (%.3f s), in buffers of %u frame%s\n",
      static_cast<long long>(r.frames), duration, r.bufferFrames, r.bufferFrames == 1 ? "" : "s");
  // Both values serve as divisors. For 2 s of audio processed in 0.04 s, all of it on the CPU, the
  // line reads 50.0x real time and 2.00% of one core.
  if (r.processSeconds > 0.0 && duration > 0.0) {
    Say("  processing   %.3f s in Process, %.1fx real time, %.2f%% of one core\n", r.processSeconds,
        duration / r.processSeconds, 100.0 * r.processCpuSeconds / duration);
  } else {
    Say("  processing   %.3f s in Process\n", r.processSeconds);
  }
  Say("  wall time    %.3f s for the whole run (reading, processing, writing)\n", r.wallSeconds);
  Say("  %-22s %9s %9s %12s\n", "level (dBFS)", "peak", "RMS", "full scale");
  auto row = [](const std::string& label, const ChannelStats& stats) {
    Say("  %-22s %9.2f %9.2f %12lld\n", label.c_str(), ToDecibels(stats.peak),
        ToDecibels(stats.Rms()), static_cast<long long>(stats.fullScale));
  };
  // Labels are looked up by the channel's index, so inputLabels needs an entry for every measured
  // input channel.
  for (std::size_t c = 0; c < r.inputStats.size(); ++c) row(r.inputLabels[c], r.inputStats[c]);
  for (std::size_t c = 0; c < r.outputStats.size(); ++c) {
    // A single channel is labelled "out", two are "out ch0" and "out ch1".
    row(r.outputStats.size() == 1 ? "out" : "out ch" + std::to_string(c), r.outputStats[c]);
  }
  for (const std::string& line : LiftLines(r)) Say("  %s\n", line.c_str());
}

namespace {

// The reference stayed below where the lift begins, and nothing lifted.
bool NeverSteered(const JobReport& r) {
  // Written as a negated >= so that a loudest level that is not a number also counts as never
  // reaching the onset; a plain < would be false for it.
  return r.hasReference && r.lift.secondsAboveShown == 0.0 &&
         !(r.lift.referenceLoudestDbfs >= OnsetForReferenceGain(r.referenceGainDb));
}

}  // namespace

// Returns the lines without printing them or ending them in a newline. Labels are padded to 12
// characters, and a line that continues the one above has an empty label, which keeps the text
// aligned.
std::vector<std::string> LiftLines(const JobReport& r) {
  std::vector<std::string> lines;
  auto line = [&lines](const char* format, auto... values) {
    // The first snprintf only measures. Its result leaves out the terminating zero, so a text of 3
    // characters gets a buffer of 4, and the extra one is dropped after the second call. The
    // values go through C varargs: strings must be passed as c_str(), and each type must fit its
    // format.
    const int size = std::snprintf(nullptr, 0, format, values...);
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, values...);
    text.pop_back();
    lines.push_back(text);
  };
  if (!r.preset.empty()) line("%-12s %s", "preset", r.preset.c_str());
  const LiftFigures& lift = r.lift;
  // A mean that is not a number marks an input that was never loud enough to measure, so the
  // sustained figure is left out as well.
  if (std::isnan(lift.meanDb)) {
    line("%-12s none measured: the input never reaches %.0f dBFS RMS", "lift", kLiftGateDbfs);
  } else {
    line("%-12s mean %+.1f dB over the %.1f s the input is audible (%.0f dBFS RMS or more)", "lift",
         lift.meanDb, lift.audibleSeconds, kLiftGateDbfs);
    line("%-12s largest sustained (%.0f s) %+.1f dB; above %.0f dB for %.1f s", "",
         kSustainedLiftSeconds, lift.sustainedDb, kLiftShownDb, lift.secondsAboveShown);
  }
  const double onset = OnsetForReferenceGain(r.referenceGainDb);
  if (NeverSteered(r)) {
    line(
        "%-12s the reference never reached the level that lifts: its loudest second is at "
        "%.1f dBFS RMS,",
        "steering", lift.referenceLoudestDbfs);
    line(
        "%-12s and the lift begins near %.1f dBFS with reference-gain-db=%d; raise "
        "reference-gain-db (each dB",
        "", onset, static_cast<int>(r.referenceGainDb));
    line("%-12s lowers that onset a dB: --set reference-gain-db=N), or let --calibrate choose it",
         "");
  }
  if (r.limiterOn) {
    if (r.limitedFrames == 0) {
      line("%-12s ceiling %.1f dBFS, never engaged: OUT is the module's output", "limiter",
           r.limiterCeilingDbfs);
    } else {
      // The smallest gain is a factor below 1, so its decibel value is negative and the sign is
      // turned: 0.5 is shown as 6.0 dB.
      line("%-12s ceiling %.1f dBFS: %lld frames lowered, by %.1f dB at most", "limiter",
           r.limiterCeilingDbfs, static_cast<long long>(r.limitedFrames),
           -ToDecibels(r.limiterSmallestGain));
    }
  } else {
    // Summed over OUT's channels, so a frame at full scale in both channels counts as two samples.
    std::int64_t fullScale = 0;
    for (const ChannelStats& stats : r.outputStats) fullScale += stats.fullScale;
    if (fullScale > 0) {
      line(
          "%-12s %lld output samples reached full scale; --limiter keeps every sample below "
          "-1 dBFS",
          "full scale", static_cast<long long>(fullScale));
    }
  }
  return lines;
}

}  // namespace zvk_process
