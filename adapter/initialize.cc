// Initialisation: rate selection and engine configuration.
#include "adapter/corvel_lib.h"

bool ZVKTechWrapperCorvel_Lib::DoInitialize(std::uint32_t, std::uint32_t, std::uint32_t, bool) {
  return false;
}
