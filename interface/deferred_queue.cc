#include "interface/deferred_queue.h"

#include <memory>
#include <new>
#include <stdexcept>

namespace {

PendingParameter MakeRecord(std::uint32_t id, std::uint32_t kind, std::int32_t value) {
  // Each record's block takes the process heap handle when it is built.
  return PendingParameter{id, kind, value,
                          PendingBytes(HeapAllocator<std::uint8_t>(
                              zvk::platform::GetProcessHeapHandle()))};
}

}  // namespace

DeferredQueue::DeferredQueue(zvk::platform::HeapHandle heap) : nodeAllocator_(heap) {
  HeapAllocator<Links> linkAllocator(nodeAllocator_);
  sentinel_ = linkAllocator.allocate(1);
  sentinel_->next = sentinel_;
  sentinel_->previous = sentinel_;
}

DeferredQueue::~DeferredQueue() {
  Clear();
  HeapAllocator<Links>(nodeAllocator_).deallocate(sentinel_, 1);
}

void DeferredQueue::QueueInteger(std::uint32_t id, std::int32_t value) {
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
    Links* next = link->next;
    Release(static_cast<Node*>(link));
    link = next;
  }
  sentinel_->next = sentinel_;
  sentinel_->previous = sentinel_;
  count_ = 0;
}

void DeferredQueue::RemoveFirstWithId(std::uint32_t id) noexcept {
  for (Links* link = sentinel_->next; link != sentinel_; link = link->next) {
    Node* node = static_cast<Node*>(link);
    if (node->record.id != id) continue;
    node->previous->next = node->next;
    node->next->previous = node->previous;
    Release(node);
    --count_;
    return;
  }
}

void DeferredQueue::Append(const PendingParameter& record) {
  if (count_ == kMaxRecords) throw std::length_error("list<T> too long");
  Node* node = nodeAllocator_.allocate(1);
  try {
    ::new (static_cast<void*>(node)) Node{Links{sentinel_, sentinel_->previous}, record};
  } catch (...) {
    nodeAllocator_.deallocate(node, 1);
    throw;
  }
  sentinel_->previous->next = node;
  sentinel_->previous = node;
  ++count_;
}

void DeferredQueue::Release(Node* node) noexcept {
  std::destroy_at(node);
  nodeAllocator_.deallocate(node, 1);
}
