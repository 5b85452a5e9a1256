// Standard allocator bound to a process-heap handle, copied with it.
#pragma once

#include <cstddef>
#include <new>

#include "platform/process_heap.h"

template <typename T>
class HeapAllocator {
 public:
  using value_type = T;

  explicit HeapAllocator(zvk::platform::HeapHandle heap) noexcept : heap_(heap) {}
  template <typename U>
  HeapAllocator(const HeapAllocator<U>& other) noexcept : heap_(other.heap()) {}

  // The heap reports failure with null; a container cannot hold a null
  // node, so it becomes the standard allocation failure.
  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* block = zvk::platform::HeapAllocate(heap_, count * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t) noexcept { zvk::platform::HeapRelease(heap_, block); }

  zvk::platform::HeapHandle heap() const noexcept { return heap_; }

  template <typename U>
  bool operator==(const HeapAllocator<U>& other) const noexcept {
    return heap_ == other.heap();
  }

 private:
  zvk::platform::HeapHandle heap_;
};
