// The two kinds of failure the tool reports: bad input (exit status 2, the
// user can fix the command line or the files) and failures of the run itself
// (exit status 1: the module refused the stream, a write failed).
#pragma once

#include <stdexcept>
#include <string>

namespace zvk_host {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitBadInput = 2;
// A run stopped by a signal exits with 128 + the signal's number, as a
// shell reports it: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
inline constexpr int kExitSignalBase = 128;

class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

class RunError : public std::runtime_error {
 public:
  explicit RunError(const std::string& message) : std::runtime_error(message) {}
};

class Interrupted : public std::runtime_error {
 public:
  explicit Interrupted(int signal) : std::runtime_error("interrupted"), signal_(signal) {}
  int signal() const { return signal_; }
  int exitStatus() const { return kExitSignalBase + signal_; }

 private:
  int signal_;
};

// The signal that asked the run to stop, or 0. Set from the signal handler;
// long loops call ThrowIfStopped() between steps.
int StopSignal();
void RequestStop(int signal);
void ThrowIfStopped();

// A front end's own word on whether a wait that a signal cut short (EINTR)
// is to end the run: Python's runs the interpreter's signal handlers, so
// that Ctrl-C ends a wait for a FIFO's other end. Set once, before any run.
using InterruptCheck = bool (*)();
void SetInterruptCheck(InterruptCheck check);
// For a wait that returned EINTR: throws Interrupted (SIGINT for the front
// end's check) when the run is to stop; otherwise the wait is taken up again.
void ThrowIfInterrupted();

}  // namespace zvk_host
