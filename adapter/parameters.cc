// Parameter map between host ids and engine controls.
#include "adapter/corvel_lib.h"

bool ZVKTechWrapperCorvel_Lib::DoSetParameter(std::uint32_t, std::int32_t) { return false; }

bool ZVKTechWrapperCorvel_Lib::DoGetParameter(std::uint32_t, std::int32_t*) { return false; }

void ZVKTechWrapperCorvel_Lib::SetUpCompanion(std::int32_t) {}
