// The stop flag, set by the handler of a signal that ends the run (signals.h).
#include <atomic>
#include <csignal>

#include "host/errors.h"

namespace zvk_host {
namespace {

// Set from a signal handler, read by every thread that runs a job: an
// atomic that needs no lock, which a handler may touch.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<InterruptCheck> interruptCheck{nullptr};

}  // namespace

int StopSignal() { return stopSignal.load(); }

void RequestStop(int signal) {
  int none = 0;
  stopSignal.compare_exchange_strong(none, signal);
}

void ThrowIfStopped() {
  if (const int signal = stopSignal.load(); signal != 0) throw Interrupted(signal);
}

void SetInterruptCheck(InterruptCheck check) { interruptCheck.store(check); }

void ThrowIfInterrupted() {
  ThrowIfStopped();
  if (const InterruptCheck check = interruptCheck.load(); check != nullptr && check()) {
    throw Interrupted(SIGINT);
  }
}

}  // namespace zvk_host
