// The COM shape a VST3 host expects of every object: each interface is a
// pointer to a pointer to a table of functions, whose first three are
// query_interface, ref and unref. One C++ object here offers several
// interfaces through Face members; each Face knows its owner.
#pragma once

#include <atomic>
#include <cstdint>

#include "travesty/base.h"

namespace zvk_vst3 {

// What the host holds: the address of a Face is the interface pointer.
struct Face {
  const void* vtable;
  void* owner;
};

template <class T>
T* OwnerOf(void* self) {
  return static_cast<T*>(static_cast<Face*>(self)->owner);
}

// Counted from one at construction; the last unref deletes the object.
class RefCounted {
 public:
  virtual ~RefCounted() = default;
  std::uint32_t AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Release() {
    const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<std::uint32_t> refs_{1};
};

// The three functions of v3_funknown for an owner type with Query(iid, obj),
// AddRef and Release.
template <class T>
struct Unknown {
  static v3_result V3_API QueryInterface(void* self, const v3_tuid iid, void** obj) {
    return OwnerOf<T>(self)->Query(iid, obj);
  }
  static std::uint32_t V3_API Ref(void* self) { return OwnerOf<T>(self)->AddRef(); }
  static std::uint32_t V3_API Unref(void* self) { return OwnerOf<T>(self)->Release(); }
};

// Hands out `face` for a matching interface, with a reference taken.
template <class T>
bool Offer(T* owner, Face& face, const v3_tuid iid, const v3_tuid offered, void** obj) {
  if (!v3_tuid_match(iid, offered)) return false;
  owner->AddRef();
  *obj = &face;
  return true;
}

}  // namespace zvk_vst3
