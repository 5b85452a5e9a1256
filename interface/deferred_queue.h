// Deferred parameter sets: a doubly linked list on the process heap, in
// application order, never holding two records with the same id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interface/heap_allocator.h"
#include "interface/tech_wrapper_interface.h"

enum PendingKind : std::uint32_t { PendingKindInteger = 0, PendingKindBytes = 1 };

using PendingBytes = std::vector<std::uint8_t, HeapAllocator<std::uint8_t>>;

struct PendingParameter {
  std::uint32_t id;
  std::uint32_t kind;
  std::int32_t value;  // meaningful for PendingKindInteger only
  PendingBytes data;   // own copy of the block; empty for PendingKindInteger
};

// The list keeps a sentinel node of its own on the heap, linked to itself
// when empty, so that building a queue can fail like any other allocation.
// Every allocation failure throws std::bad_alloc and leaves the queue whole.
class DeferredQueue {
 public:
  explicit DeferredQueue(zvk::platform::HeapHandle heap);
  ~DeferredQueue();
  DeferredQueue(const DeferredQueue&) = delete;
  DeferredQueue& operator=(const DeferredQueue&) = delete;

  // Both drop the first earlier record with the same id (of either kind)
  // and append the new set at the back. A null data or a size of 0 queues
  // an empty block.
  void QueueInteger(std::uint32_t id, std::int32_t value);
  void QueueBytes(std::uint32_t id, const std::uint8_t* data, std::uint32_t size);

  // Hands every record, front to back, to the technology's set hooks and
  // ignores their results. The hooks must not touch this queue.
  void ApplyTo(IZVKTechWrapperEx& technology) const;

  // Releases every record without applying it.
  void Clear() noexcept;

  std::size_t size() const noexcept { return count_; }

 private:
  struct Links {
    Links* next;
    Links* previous;
  };
  struct Node : Links {
    PendingParameter record;
  };

  static constexpr std::size_t kMaxRecords = static_cast<std::size_t>(-1) / sizeof(Node);

  void RemoveFirstWithId(std::uint32_t id) noexcept;
  void Append(const PendingParameter& record);
  void Release(Node* node) noexcept;

  HeapAllocator<Node> nodeAllocator_;
  Links* sentinel_;
  std::size_t count_ = 0;
};
