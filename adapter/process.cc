// Stream processing: buffer layouts, blocking and channel modes.
#include "adapter/corvel_lib.h"

bool ZVKTechWrapperCorvel_Lib::DoProcess(float*, std::uint32_t, float*) { return false; }

bool ZVKTechWrapperCorvel_Lib::ProcessChannelBlock(float*, std::uint32_t) { return false; }
