// zvk-process is a thin command over the host layer (host/): it uses the
// layer's names as its own.
#pragma once

namespace zvk_host {}

namespace zvk_process {
using namespace zvk_host;
}  // namespace zvk_process
