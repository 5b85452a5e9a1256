#include "tools/process/signals.h"

#include <signal.h>

#include "host/errors.h"
#include "host/temp_file.h"
#include "tools/process/host_layer.h"

namespace zvk_process {
namespace {

void OnStopSignal(int signal) { RequestStop(signal); }

// The signal is blocked while this runs, so the raise is delivered with
// the default action (restored on entry) once the handler returns; a fault
// then ends the process at its instruction, an abort in abort() itself.
void OnFatalSignal(int signal) {
  RemoveTemporaryFilesNow();
  raise(signal);
}

bool Ignored(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void Handle(int signal, void (*handler)(int), int flags) {
  if (Ignored(signal)) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  // No SA_RESTART: a blocking open or wait returns with EINTR and the run
  // stops at once.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                     SIGXCPU, SIGPOLL, SIGPWR, SIGSTKFLT}) {
    Handle(signal, OnStopSignal, 0);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Handle(signal, OnStopSignal, 0);
  for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP, SIGQUIT}) {
    Handle(signal, OnFatalSignal, SA_RESETHAND);
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace zvk_process
