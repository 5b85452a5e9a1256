#include "host/termination_cleanup.h"

#include <signal.h>

#include <mutex>

#include "host/temp_file.h"

namespace zvk_host {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGABRT};

std::mutex mutex;
int holders = 0;
bool installed[sizeof kSignals / sizeof kSignals[0]] = {};

// SA_RESETHAND has put the default action back on entry, and the signal is
// blocked while this runs: the raise ends the process once it returns.
void OnTermination(int signal) {
  RemoveTemporaryFilesNow();
  raise(signal);
}

}  // namespace

TemporaryFilesOnTermination::TemporaryFilesOnTermination() {
  std::lock_guard lock(mutex);
  if (holders++ != 0) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction current {};
    installed[i] = false;
    if (sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO) != 0) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = OnTermination;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    installed[i] = sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

TemporaryFilesOnTermination::~TemporaryFilesOnTermination() {
  std::lock_guard lock(mutex);
  if (--holders != 0) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (!installed[i]) continue;
    // Only if it is still ours: the program may have taken it meanwhile.
    struct sigaction current {};
    if (sigaction(kSignals[i], nullptr, &current) == 0 && current.sa_handler == OnTermination) {
      signal(kSignals[i], SIG_DFL);
    }
    installed[i] = false;
  }
}

}  // namespace zvk_host
