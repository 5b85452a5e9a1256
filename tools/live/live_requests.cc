/*
 * Answers text requests about a running leveller and remembers which controls have been set. A
 * "set" request is parsed whole, each change is pushed to the queue, then applied to the private
 * instance and read back, so the reply and later "status" lines show the value as held there.
 */
#include "tools/live/live_requests.h"

#include "host/errors.h"
#include "tools/live/controls.h"
#include "tools/live/meter.h"

namespace zvk_live {

namespace {

// The leveller's instances take two channels: the reference and a programme channel.
constexpr std::uint32_t kHeldChannels = 2;

}  // namespace

LiveRequests::LiveRequests(std::uint32_t sampleRate, const StereoLeveller& leveller,
                           ControlQueue& controls)
    : leveller_(leveller), controls_(controls) {
  if (!held_.Initialize(sampleRate, kHeldChannels)) {
    throw zvk_host::RunError("the module refused the rate");
  }
}

ControlChange LiveRequests::Remember(ControlChange change) {
  held_.Set(change.id, change.value);
  change.value = held_.Get(change.id).value_or(change.value);
  Keep(change);
  return change;
}

void LiveRequests::Keep(ControlChange change) {
  // Replacing in place keeps one entry per id, listed in the order first set.
  for (ControlChange& c : current_) {
    if (c.id == change.id) {
      c.value = change.value;
      return;
    }
  }
  current_.push_back(change);
}

std::string LiveRequests::Handle(const std::string& request) {
  if (request == "ping") return "ok";
  if (request == "status") {
    std::string reply = FormatMeter(leveller_.Reading());
    for (ControlChange c : current_) reply += "\n" + FormatControl(c);
    return reply;
  }
  if (request.rfind("set ", 0) != 0) return "error: unknown request '" + request + "'";
  // All items are parsed before the first push, so one bad item rejects the request with nothing
  // sent.
  std::vector<ControlChange> changes;
  std::size_t start = 4;
  while (start < request.size()) {
    std::size_t end = request.find(' ', start);
    if (end == std::string::npos) end = request.size();
    // Repeated spaces give empty items, skipped here.
    if (end > start) {
      try {
        changes.push_back(ParseControl(request.substr(start, end - start)));
      } catch (const zvk_host::InputError& error) {
        return std::string("error: ") + error.what();
      }
    }
    start = end + 1;
  }
  std::string reply = "ok";
  for (ControlChange change : changes) {
    // Remember runs only after a successful push, so a change the queue refused is never reported
    // as held.
    if (!controls_.Push(change)) return "error: busy, try again";
    reply += " " + FormatControl(Remember(change));
  }
  return reply;
}

}  // namespace zvk_live
