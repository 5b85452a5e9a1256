/*
 * Keeps pending parameter sets in a circular list for order and in chained hash buckets for
 * lookup, with each node belonging to both. Queueing first removes the record of the same id, then
 * appends, growing the index beforehand when needed. ApplyTo() only reads, so records stay queued
 * until Clear() or a replacement drops them. The list, the chains and count_ must change together,
 * since count_ decides both when the index grows and whether it may be searched.
 */
#include "interface/deferred_queue.h"

#include <memory>
#include <new>
#include <stdexcept>

namespace {

PendingParameter MakeRecord(std::uint32_t id, std::uint32_t kind, std::int32_t value) {
  // Each record's block takes the process heap handle when it is built.
  return PendingParameter{
      id, kind, value,
      PendingBytes(HeapAllocator<std::uint8_t>(zvk::platform::GetProcessHeapHandle()))};
}

// Spreads neighbouring ids over the buckets: an invertible 32-bit mix, so
// distinct ids stay distinct before the bucket bits are taken.
std::uint32_t MixId(std::uint32_t id) noexcept {
  id ^= id >> 16;
  id *= 0x7FEB352Du;
  id ^= id >> 15;
  id *= 0x846CA68Bu;
  id ^= id >> 16;
  return id;
}

}  // namespace

DeferredQueue::DeferredQueue(zvk::platform::HeapHandle heap) : nodeAllocator_(heap) {
  HeapAllocator<Links> linkAllocator(nodeAllocator_);
  // The sentinel is a bare Links without a record, so walks must stop at it before casting to
  // Node.
  sentinel_ = linkAllocator.allocate(1);
  sentinel_->next = sentinel_;
  sentinel_->previous = sentinel_;
}

DeferredQueue::~DeferredQueue() {
  Clear();
  HeapAllocator<Links>(nodeAllocator_).deallocate(sentinel_, 1);
}

void DeferredQueue::QueueInteger(std::uint32_t id, std::int32_t value) {
  // A repeated id moves to the back: with 8=60 and 9=88 queued, setting 8=70 leaves 9=88, 8=70.
  RemoveFirstWithId(id);
  Append(MakeRecord(id, PendingKindInteger, value));
}

void DeferredQueue::QueueBytes(std::uint32_t id, const std::uint8_t* data, std::uint32_t size) {
  RemoveFirstWithId(id);
  PendingParameter record = MakeRecord(id, PendingKindBytes, 0);
  if (data != nullptr && size != 0) record.data.assign(data, data + size);
  Append(record);
}

void DeferredQueue::ApplyTo(IZVKTechWrapperEx& technology) const {
  for (const Links* link = sentinel_->next; link != sentinel_; link = link->next) {
    const PendingParameter& record = static_cast<const Node*>(link)->record;
    if (record.kind == PendingKindBytes) {
      // An empty block has no first byte to point at.
      const std::uint8_t* bytes = record.data.empty() ? nullptr : record.data.data();
      technology.DoSetParameterData(record.id, bytes,
                                    static_cast<std::uint32_t>(record.data.size()));
    } else {
      technology.DoSetParameter(record.id, record.value);
    }
  }
}

void DeferredQueue::Clear() noexcept {
  Links* link = sentinel_->next;
  while (link != sentinel_) {
    // Read before Release() frees the node that holds it.
    Links* next = link->next;
    Release(static_cast<Node*>(link));
    link = next;
  }
  sentinel_->next = sentinel_;
  sentinel_->previous = sentinel_;
  count_ = 0;
  // An empty queue holds nothing but its sentinel; the next period builds
  // its index again with its first set.
  ReleaseIndex();
}

DeferredQueue::Node** DeferredQueue::BucketOf(std::uint32_t id) const noexcept {
  // The mask works only for a power of two, such as 16 buckets and mask 15, and the index must
  // exist before this is called.
  return buckets_ + (MixId(id) & (bucketCount_ - 1));
}

void DeferredQueue::RemoveFirstWithId(std::uint32_t id) noexcept {
  // An empty queue may have no buckets at all, so this test must precede BucketOf().
  if (count_ == 0) return;
  // place points at the link leading to the node, so the head of a chain and a later node are
  // unlinked the same way.
  for (Node** place = BucketOf(id); *place != nullptr; place = &(*place)->nextWithSameHash) {
    Node* node = *place;
    if (node->record.id != id) continue;
    *place = node->nextWithSameHash;
    node->previous->next = node->next;
    node->next->previous = node->previous;
    Release(node);
    --count_;
    return;
  }
}

void DeferredQueue::ReserveIndexForOneMore() {
  // At most one record per bucket on average.
  if (count_ < bucketCount_) return;
  const std::size_t newCount = bucketCount_ == 0 ? kFirstBuckets : 2 * bucketCount_;
  HeapAllocator<Node*> bucketAllocator(nodeAllocator_);
  // Allocated before the old array is released, so a throw leaves the present index usable.
  Node** newBuckets = bucketAllocator.allocate(newCount);
  for (std::size_t b = 0; b < newCount; ++b) newBuckets[b] = nullptr;
  if (buckets_ != nullptr) bucketAllocator.deallocate(buckets_, bucketCount_);
  buckets_ = newBuckets;
  bucketCount_ = newCount;
  // Rebuilds the chains by walking the list, because bucket numbers depend on the new count; with
  // 16 records in 16 buckets, the next one brings 32.
  for (Links* link = sentinel_->next; link != sentinel_; link = link->next) {
    Node* node = static_cast<Node*>(link);
    Node** bucket = BucketOf(node->record.id);
    node->nextWithSameHash = *bucket;
    *bucket = node;
  }
}

void DeferredQueue::Append(const PendingParameter& record) {
  if (count_ == kMaxRecords) throw std::length_error("list<T> too long");
  // Runs before the node exists, so a failure here has no node to undo.
  ReserveIndexForOneMore();
  Node* node = nodeAllocator_.allocate(1);
  try {
    ::new (static_cast<void*>(node)) Node{Links{sentinel_, sentinel_->previous}, record, nullptr};
  } catch (...) {
    // Copying the record can throw while allocating its bytes; the node was never constructed, so
    // only its raw memory is returned.
    nodeAllocator_.deallocate(node, 1);
    throw;
  }
  // Nothing from here on throws. The old last node is linked before sentinel_->previous is
  // overwritten; in an empty list that node is the sentinel itself, which sets its next.
  sentinel_->previous->next = node;
  sentinel_->previous = node;
  Node** bucket = BucketOf(record.id);
  node->nextWithSameHash = *bucket;
  *bucket = node;
  ++count_;
}

void DeferredQueue::Release(Node* node) noexcept {
  // Destroying the node first frees the record's byte block, which deallocating alone would leak.
  std::destroy_at(node);
  nodeAllocator_.deallocate(node, 1);
}

void DeferredQueue::ReleaseIndex() noexcept {
  if (buckets_ != nullptr) HeapAllocator<Node*>(nodeAllocator_).deallocate(buckets_, bucketCount_);
  buckets_ = nullptr;
  bucketCount_ = 0;
}
