/*
 * Puts counting replacements into a module's import slots and lets a test make chosen calls fail.
 * The replacements are plain functions with no object to refer to, so counters and failure
 * settings are file-wide atomics that all probes share; constructing a second probe resets the
 * first one's. Each replacement consults its failure setting, forwards to the real function and
 * then adjusts its counter.
 */
#include "tests/windows/import_probe.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<long> heapBlocks{0};
std::atomic<long> otherHeapCalls{0};
std::atomic<long> runtimeBlocks{0};
std::atomic<long> locks{0};
// Index, counted from when it was set, of the one call that fails; -1: none.
std::atomic<long> heapFailure{-1};
std::atomic<long> runtimeFailure{-1};
std::atomic<bool> failLockInit{false};

// One call fails and the ones after it succeed again: the run-time needs
// memory of its own to throw, and with a winpthread mutex in the way of its
// emergency pool an exhausted heap ends in endless recursion instead.
bool Proceed(std::atomic<long>& failure) {
  long pending = failure.load();
  while (pending >= 0) {
    // A failed exchange reloads `pending`, so threads calling at once each take a different index
    // and just one of them gets the failure.
    if (failure.compare_exchange_weak(pending, pending - 1)) return pending != 0;
  }
  return true;
}

void CheckHeap(HANDLE heap, DWORD flags) {
  // A call with both a foreign handle and flags still counts once.
  if (heap != GetProcessHeap() || flags != 0) otherHeapCalls.fetch_add(1);
}

LPVOID WINAPI CountingHeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  CheckHeap(heap, flags);
  if (!Proceed(heapFailure)) return nullptr;
  LPVOID block = HeapAlloc(heap, flags, bytes);
  if (block != nullptr) heapBlocks.fetch_add(1);
  return block;
}

BOOL WINAPI CountingHeapFree(HANDLE heap, DWORD flags, LPVOID block) {
  CheckHeap(heap, flags);
  if (block != nullptr) heapBlocks.fetch_sub(1);
  return HeapFree(heap, flags, block);
}

void* CountingMalloc(size_t bytes) {
  if (!Proceed(runtimeFailure)) return nullptr;
  void* block = std::malloc(bytes);
  if (block != nullptr) runtimeBlocks.fetch_add(1);
  return block;
}

void CountingFree(void* block) {
  // Freeing null is legal and was never counted as a block, so it must not lower the balance.
  if (block != nullptr) runtimeBlocks.fetch_sub(1);
  std::free(block);
}

BOOL WINAPI CountingInitializeLock(LPCRITICAL_SECTION section, DWORD spinCount) {
  if (failLockInit.load()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (!InitializeCriticalSectionAndSpinCount(section, spinCount)) return FALSE;
  locks.fetch_add(1);
  return TRUE;
}

VOID WINAPI CountingDeleteLock(LPCRITICAL_SECTION section) {
  locks.fetch_sub(1);
  DeleteCriticalSection(section);
}

struct HookEntry {
  const char* library;
  const char* function;
  void* replacement;
};

const HookEntry kHooks[] = {
    {"kernel32.dll", "HeapAlloc", reinterpret_cast<void*>(&CountingHeapAlloc)},
    {"kernel32.dll", "HeapFree", reinterpret_cast<void*>(&CountingHeapFree)},
    {"kernel32.dll", "InitializeCriticalSectionAndSpinCount",
     reinterpret_cast<void*>(&CountingInitializeLock)},
    {"kernel32.dll", "DeleteCriticalSection", reinterpret_cast<void*>(&CountingDeleteLock)},
    {"msvcrt.dll", "malloc", reinterpret_cast<void*>(&CountingMalloc)},
    {"msvcrt.dll", "free", reinterpret_cast<void*>(&CountingFree)},
};

}  // namespace

ImportProbe::ImportProbe(HMODULE module) {
  // Counters and failures are reset before the first slot is swapped, since the module's calls can
  // reach the replacements from then on.
  heapBlocks = otherHeapCalls = runtimeBlocks = locks = 0;
  FailHeapCall(-1);
  FailRuntimeCall(-1);
  FailLockInit(false);
  for (const HookEntry& entry : kHooks) {
    hooks_.push_back(
        std::make_unique<ImportHook>(module, entry.library, entry.function, entry.replacement));
  }
}

ImportProbe::~ImportProbe() {
  // The hooks are members and go after this body, so no failure is left armed while the slots are
  // being restored.
  FailHeapCall(-1);
  FailRuntimeCall(-1);
  FailLockInit(false);
}

bool ImportProbe::complete() const {
  for (const auto& hook : hooks_) {
    if (!hook->installed()) return false;
  }
  return true;
}

ImportCounts ImportProbe::counts() const {
  // Four separate loads, not one snapshot: the figures belong together only while the module is
  // making no calls.
  return {heapBlocks.load(), otherHeapCalls.load(), runtimeBlocks.load(), locks.load()};
}

void ImportProbe::FailHeapCall(long index) { heapFailure.store(index); }
void ImportProbe::FailRuntimeCall(long index) { runtimeFailure.store(index); }
void ImportProbe::FailLockInit(bool fail) { failLockInit.store(fail); }
bool ImportProbe::FailurePending() const {
  // The lock failure is left out because it is a switch that stays on until cleared, not a
  // countdown.
  return heapFailure.load() >= 0 || runtimeFailure.load() >= 0;
}
