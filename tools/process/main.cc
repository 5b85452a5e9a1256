// zvk-process: runs the module over audio files as a host would.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "tools/process/demo_run.h"
#include "tools/process/errors.h"
#include "tools/process/options.h"
#include "tools/process/parameter_table.h"
#include "tools/process/process_job.h"

namespace {

using namespace zvk_process;

void ListParameters() {
  std::printf("%-3s %-26s %-8s %-8s %s\n", "id", "name", "unit", "default", "accepted");
  for (const ParameterInfo& info : kParameters) {
    std::string def = info.readable ? std::to_string(info.defaultValue)
                                    : std::to_string(info.defaultValue) + "*";
    std::printf("%-3u %-26s %-8s %-8s %s\n", info.id, std::string(info.name).c_str(),
                std::string(info.unit).c_str(), def.c_str(), std::string(info.range).c_str());
  }
  std::printf("* not readable from the module; the default is the module's initial state\n");
}

void OnSignal(int) { RequestStop(); }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

int Run(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  switch (options.command) {
    case Command::Help:
      std::fputs(UsageText(), stdout);
      return kExitOk;
    case Command::ListParams:
      ListParameters();
      return kExitOk;
    case Command::Demo:
      InstallSignalHandlers();
      RunDemo(options);
      return kExitOk;
    case Command::Process:
      InstallSignalHandlers();
      PrintReport(RunProcessJob(options));
      return kExitOk;
  }
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const InputError& error) {
    std::fprintf(stderr, "zvk-process: %s\n", error.what());
    return kExitBadInput;
  } catch (const Interrupted&) {
    std::fprintf(stderr, "\nzvk-process: interrupted; nothing written\n");
    return kExitInterrupted;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zvk-process: %s\n", error.what());
    return kExitFailure;
  }
}
