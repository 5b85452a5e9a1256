// Construction, destruction and ownership of the engine records, and the
// technology id. The hooks live in initialize.cc, parameters.cc, process.cc.
#include "adapter/corvel_lib.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/rate_record.h"
#include "platform/runtime_heap.h"

namespace {

// {EB3C2079-C807-42F6-A0D0-C38697CFCBCF} in the GUID memory layout: a
// little-endian 32-bit field, two little-endian 16-bit fields, eight bytes.
constexpr std::uint8_t kTechId[16] = {0x79, 0x20, 0x3C, 0xEB, 0x07, 0xC8, 0xF6, 0x42,
                                      0xA0, 0xD0, 0xC3, 0x86, 0x97, 0xCF, 0xCB, 0xCF};

// Engine records come from the run-time heap, zero-filled in full.
void* AllocateZeroedRecord(std::size_t bytes) {
  void* record = zvk::platform::RuntimeAllocate(bytes);
  if (record == nullptr) throw std::bad_alloc();
  std::memset(record, 0, bytes);
  return record;
}

// Releases the two records, then the workspace itself.
struct WorkspaceRelease {
  void operator()(zvk::EngineWorkspace* workspace) const noexcept {
    zvk::platform::RuntimeRelease(workspace->core);
    workspace->core = nullptr;
    zvk::platform::RuntimeRelease(workspace->rateRecord);
    workspace->rateRecord = nullptr;
    delete workspace;
  }
};

}  // namespace

ZVKTechWrapperCorvel_Lib::ZVKTechWrapperCorvel_Lib() {
  // Held by the guard until complete, so that a failing record allocation
  // releases what was built; the scratch area is left as allocated.
  std::unique_ptr<zvk::EngineWorkspace, WorkspaceRelease> built(new zvk::EngineWorkspace);
  built->core = nullptr;
  built->rateRecord = nullptr;
  built->core = static_cast<zvk::EngineCore*>(AllocateZeroedRecord(sizeof(zvk::EngineCore)));
  built->rateRecord = static_cast<zvk::RateRecord*>(AllocateZeroedRecord(sizeof(zvk::RateRecord)));
  workspace = built.release();
}

ZVKTechWrapperCorvel_Lib::~ZVKTechWrapperCorvel_Lib() {
  if (workspace != nullptr) {
    WorkspaceRelease()(workspace);
    workspace = nullptr;
  }
  if (companion != nullptr) {
    companion->DeleteInstance(1);
    companion = nullptr;
  }
  // planarBuffer's storage goes with the member, then the base is torn down.
}

const std::uint8_t* ZVKTechWrapperCorvel_Lib::GetTechId() { return kTechId; }
