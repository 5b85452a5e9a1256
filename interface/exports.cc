#include "interface/exports.h"

#include "adapter/corvel_lib.h"

// Construction failures (CAtlException, std::bad_alloc) pass on to the
// host; new-expression releases the object's memory on the way.
IZVKTechWrapper* ZVKCreateTechInstance() { return new ZVKTechWrapperCorvel_Lib; }

void ZVKDestroyTechInstance(IZVKTechWrapper* instance) {
  if (instance == nullptr) return;
  instance->DeleteInstance(1);  // slot 0: most-derived teardown, then free
}
