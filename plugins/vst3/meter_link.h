// The message the processor sends the controller when the host connects
// them: where the processor's editor meters are (plugins/daw/meter_channel.h),
// so that an editor the controller opens reads them without a lock. A
// pointer means something only in the process that sent it: the message
// carries the process id, and a controller in another process (a host that
// bridges the two) ignores it and shows the meters the host passes it as
// parameters. An address of 0 withdraws the meters (on disconnection).
#pragma once

#include "plugins/daw/meter_channel.h"
#include "travesty/host.h"
#include "travesty/message.h"

namespace zvk_vst3 {

inline constexpr const char* kMeterLinkMessageId = "zvktech-meters";

// Made through `host` and sent to `peer`; nothing when either is missing.
void SendMeterLink(v3_host_application** host, v3_connection_point** peer,
                   const zvk_daw::MeterChannel* meters);
// False unless `message` is a meter link; `meters` is null for a
// withdrawal or a link from another process.
bool ReadMeterLink(v3_message** message, const zvk_daw::MeterChannel** meters);

}  // namespace zvk_vst3
