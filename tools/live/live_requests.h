// The main loop's side of a running zvk-live: what the control socket asks
// ("set NAME=V...", "status", "ping"). It never touches the module
// instances the real-time thread runs: a change goes to that thread through
// the control queue, the meter is read from the leveller's atomics, and
// what a control now holds is read back from an instance of its own that is
// set alike and never run.
#pragma once

#include <string>
#include <vector>

#include "host/module_host.h"
#include "tools/live/control_queue.h"
#include "tools/live/stereo_leveller.h"

namespace zvk_live {

class LiveRequests {
 public:
  // Throws zvk_host::RunError when the module refuses the rate.
  LiveRequests(std::uint32_t sampleRate, const StereoLeveller& leveller, ControlQueue& controls);

  // Records a change the leveller has taken (before the stream runs, or
  // through the queue) and returns it as the module holds it: what it
  // clamps reads back clamped.
  ControlChange Remember(ControlChange change);

  // The reply to one request.
  std::string Handle(const std::string& request);

 private:
  void Keep(ControlChange change);

  const StereoLeveller& leveller_;
  ControlQueue& controls_;
  zvk_host::ModuleHost held_;
  std::vector<ControlChange> current_;  // the controls set so far, as the module holds them
};

}  // namespace zvk_live
