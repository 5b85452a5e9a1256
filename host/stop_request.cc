// The stop flag, set by the handler of a signal that ends the run (signals.h).
#include <atomic>

#include "host/errors.h"

namespace zvk_host {
namespace {

// Set from a signal handler, read by every thread that runs a job: an
// atomic that needs no lock, which a handler may touch.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

int StopSignal() { return stopSignal.load(); }

void RequestStop(int signal) {
  int none = 0;
  stopSignal.compare_exchange_strong(none, signal);
}

void ThrowIfStopped() {
  if (const int signal = stopSignal.load(); signal != 0) throw Interrupted(signal);
}

}  // namespace zvk_host
