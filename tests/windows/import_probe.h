// Counts, and on request fails, the allocation and lock calls one loaded
// module makes: process heap, C run-time heap and critical sections. Only
// the module's own imports are hooked, so the test program is not affected.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "tests/windows/import_hook.h"

struct ImportCounts {
  long heapBlocks = 0;      // HeapAlloc successes minus HeapFree calls
  long otherHeapCalls = 0;  // heap calls on a handle other than GetProcessHeap(), or with flags
  long runtimeBlocks = 0;   // malloc successes minus free of non-null blocks
  long locks = 0;           // critical sections initialised minus deleted
};

class ImportProbe {
 public:
  explicit ImportProbe(HMODULE module);
  ~ImportProbe();
  ImportProbe(const ImportProbe&) = delete;
  ImportProbe& operator=(const ImportProbe&) = delete;

  // False when the module imports something under another name than the
  // probe expects, so that a test cannot pass by counting nothing.
  bool complete() const;

  ImportCounts counts() const;

  // After `index` more successful calls the next one fails, once
  // (negative: none fails).
  void FailHeapCall(long index);
  void FailRuntimeCall(long index);
  // Lock initialisation reports failure, as Windows does out of memory.
  void FailLockInit(bool fail);
  // True while a failure set above has not been reached yet.
  bool FailurePending() const;

 private:
  std::vector<std::unique_ptr<ImportHook>> hooks_;
};
