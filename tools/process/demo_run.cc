/*
 * Makes the demo signal, writes it as a WAV file into the chosen directory, and then runs the
 * ordinary processing job on that file. The steps depend on each other through files on disk: the
 * job reads the input just committed, and the plot script reads the trace the job wrote. The
 * summary comes last because its file list says whether the plot was drawn.
 */
#include "tools/process/demo_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/audio_file.h"
#include "host/demo_signal.h"
#include "host/errors.h"
#include "host/messages.h"
#include "tools/process/host_layer.h"
#include "tools/process/plot_runner.h"
#include "tools/process/process_job.h"

namespace zvk_process {
namespace {

constexpr const char* kDemoTitle =
    "zvk-process demo: speech-like primary, rising and falling rumble";

void MakeDirectory(const std::string& dir) {
  // mkdir makes only the last part of the path, so a missing parent ends in the InputError below.
  if (mkdir(dir.c_str(), 0777) == 0) return;
  struct stat st {};
  if (errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  throw InputError("cannot make the directory " + Quoted(dir) + ": " + std::strerror(errno));
}

}  // namespace

void RunDemo(const Options& options) {
  // Trailing slashes are cut so the joined names have one separator: "out//" becomes "out", while
  // "/" alone stays.
  std::string dir = options.demoDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  MakeDirectory(dir);
  const std::string input = dir + "/demo-input.wav";
  const std::string trace = dir + "/demo-trace.csv";

  {
    std::vector<float> demo = SynthesizeDemo();
    AudioWriter writer(input, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kDemoRate});
    // The samples are interleaved in two channels, so 2000 floats are 1000 frames.
    writer.Write(demo.data(), static_cast<std::int64_t>(demo.size() / 2));
    writer.Commit();
  }

  // The demo is an ordinary run on the file just written.
  Options job = options;
  job.command = Command::Process;
  job.input = input;
  // The demo file is the module's two-channel layout: the rumble in ch0
  // steers the speech in ch1.
  job.layout = FileLayout::Linked;
  job.output = dir + "/demo-output.wav";
  job.trace = trace;
  JobReport report = RunProcessJob(job);

  bool plotted = false;
  if (options.plots) {
    std::string missing = PlotToolsMissing();
    if (missing.empty()) {
      plotted = RunPlotScript("plot_trace.py", {trace, dir + "/demo-trace.png", "--title",
                                                kDemoTitle, "--bank", BankJsonFor(kDemoRate)});
    } else {
      std::fprintf(stderr, "zvk-process: plot not drawn: %s\n", missing.c_str());
    }
  }
  PrintReport(report);
  Say("  demo files   %s/: demo-input.wav demo-output.wav demo-trace.csv%s\n", Quoted(dir).c_str(),
      plotted ? " demo-trace.png" : "");
}

}  // namespace zvk_process
