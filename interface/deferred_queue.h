// Deferred parameter sets: a doubly linked list on the process heap, in
// application order, never holding two records with the same id.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "interface/heap_allocator.h"

enum PendingKind : std::uint32_t { PendingKindInteger = 0, PendingKindBytes = 1 };

struct PendingParameter {
  std::uint32_t id;
  std::uint32_t kind;
  std::int32_t value;
  std::vector<std::uint8_t, HeapAllocator<std::uint8_t>> data;
};

class DeferredQueue {
 public:
  DeferredQueue();
  // TODO(foundation): queue operations.

 private:
  std::list<PendingParameter, HeapAllocator<PendingParameter>> records_;
};
