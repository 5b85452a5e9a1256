// Deferred parameter sets: a doubly linked list on the process heap, in
// application order, never holding two records with the same id. A hash
// index of the ids, also on the process heap, finds the record a new set
// replaces, so that queueing costs the same however long the queue is.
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
    Node* nextWithSameHash;  // chain of the record's index bucket
  };

  static constexpr std::size_t kMaxRecords = static_cast<std::size_t>(-1) / sizeof(Node);
  // The index is built with the first record and doubles as the queue
  // grows, so its cost spreads evenly over the sets.
  static constexpr std::size_t kFirstBuckets = 16;

  Node** BucketOf(std::uint32_t id) const noexcept;
  void RemoveFirstWithId(std::uint32_t id) noexcept;
  // Makes room in the index for one more record; throws std::bad_alloc,
  // leaving the index as it was.
  void ReserveIndexForOneMore();
  void Append(const PendingParameter& record);
  void Release(Node* node) noexcept;
  void ReleaseIndex() noexcept;

  HeapAllocator<Node> nodeAllocator_;
  Links* sentinel_;
  std::size_t count_ = 0;
  Node** buckets_ = nullptr;  // a power of two of them, or none yet
  std::size_t bucketCount_ = 0;
};
