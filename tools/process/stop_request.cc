// The stop flag set by SIGINT, SIGTERM and SIGHUP.
#include <csignal>

#include "tools/process/errors.h"

namespace zvk_process {
namespace {

volatile std::sig_atomic_t stopSignal = 0;

}  // namespace

int StopSignal() { return stopSignal; }

void RequestStop(int signal) {
  if (stopSignal == 0) stopSignal = signal;
}

void ThrowIfStopped() {
  if (stopSignal != 0) throw Interrupted(stopSignal);
}

}  // namespace zvk_process
