// zvk-process: runs the module over audio files as a host would.
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "host/errors.h"
#include "host/messages.h"
#include "host/parameter_table.h"
#include "tools/process/batch_run.h"
#include "tools/process/demo_run.h"
#include "tools/process/host_layer.h"
#include "tools/process/options.h"
#include "tools/process/process_job.h"
#include "tools/process/signals.h"
#include "zvk_version.h"

namespace {

using namespace zvk_process;

void ListParameters() { std::fputs(ParameterListText().c_str(), stdout); }

void PrintVersion() {
  // The buffer starts zeroed, so it prints as an empty string if the library writes nothing into
  // it. This query needs no open file, hence the null handle.
  char library[128] = {};
  sf_command(nullptr, SFC_GET_LIB_VERSION, library, sizeof(library));
  std::printf("zvk-process %s (%s)\n", ZVK_VERSION, library);
}

// The summary, then what became of the plot: OUT is written either way.
int ReportAndStatus(const JobReport& report) {
  PrintReport(report);
  if (report.plotError.empty()) return kExitOk;
  std::fprintf(stderr, "zvk-process: %s\n", report.plotError.c_str());
  // A plot ended by a signal passes that signal on in the exit status; another plot error counts
  // as a plain failure.
  return report.plotStopSignal != 0 ? kExitSignalBase + report.plotStopSignal : kExitFailure;
}

int Run(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  SetQuiet(options.quiet);
  switch (options.command) {
    case Command::Help:
      std::fputs(UsageText(), stdout);
      return kExitOk;
    case Command::Version:
      PrintVersion();
      return kExitOk;
    case Command::ListParams:
      ListParameters();
      return kExitOk;
    case Command::Demo:
      // Handlers are installed only for the three commands that process audio, and before their
      // work begins.
      InstallSignalHandlers();
      RunDemo(options);
      return kExitOk;
    case Command::Process:
      InstallSignalHandlers();
      return ReportAndStatus(RunProcessJob(options));
    case Command::Batch:
      InstallSignalHandlers();
      return RunBatch(options);
  }
  // Each case returns, so only a command value without a case gets here.
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Handlers are tried in order, so the general one stays last: placed first, it would also
    // catch InputError and lose exit status 2.
    return Run(argc, argv);
  } catch (const InputError& error) {
    std::fprintf(stderr, "zvk-process: %s\n", Printable(error.what()).c_str());
    return kExitBadInput;
  } catch (const Interrupted& stop) {
    // sigabbrev_np gives "INT" without the "SIG", or null for a number it does not know. The
    // temporary strings live until the call to fprintf ends, so their c_str() pointers hold.
    std::fprintf(stderr, "\nzvk-process: stopped by %s; no output file left behind\n",
                 sigabbrev_np(stop.signal()) != nullptr
                     ? (std::string("SIG") + sigabbrev_np(stop.signal())).c_str()
                     : ("signal " + std::to_string(stop.signal())).c_str());
    return stop.exitStatus();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zvk-process: %s\n", Printable(error.what()).c_str());
    return kExitFailure;
  }
}
