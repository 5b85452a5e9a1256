// zvk-live's PipeWire side: the virtual sink, the microphone capture and
// the processed output as three streams of one node group, scheduled by one
// driver. The programme is processed in the output stream's callback, which
// the sink's callback triggers within the same graph cycle.
//
// Threads: once the streams exist, PipeWire's data thread alone runs the
// module instances (its callbacks hand the graph's buffers to OutputCycle,
// graph_buffers.h, which runs the leveller). Every other thread keeps away
// from them, so that the data thread never waits on an instance's lock:
// controls reach it through the ControlQueue, the meter comes back through
// the leveller's atomics, and the socket's requests (LiveRequests, on the
// main loop) read a control back from an instance of their own. The main
// loop has the instances to itself only before the streams run and after
// they have stopped.
#pragma once

#include <optional>
#include <vector>

#include "tools/live/control_queue.h"
#include "tools/live/live_options.h"

namespace zvk_live {

// Runs until SIGINT or SIGTERM; `controls` are applied before the first
// quantum. Returns the exit status. Throws zvk_host::RunError when
// PipeWire cannot be reached or a stream cannot be made.
int RunLive(const LiveOptions& options, const std::vector<ControlChange>& controls);

// Listens to the microphone for options.seconds and returns its RMS level
// in dBFS; nothing when no samples arrived. Throws as RunLive does.
std::optional<double> MeasureRoom(const LiveOptions& options);

}  // namespace zvk_live
