// ZVKTechWrapper: the common base of every technology. It owns the instance
// lock, the initialisation bookkeeping and the deferred-parameter queue, and
// implements the public operations by taking the lock and calling the hooks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "interface/deferred_queue.h"
#include "interface/instance_lock.h"
#include "interface/tech_wrapper_interface.h"
#include "platform/process_heap.h"

class ZVKTechWrapper : public IZVKTechWrapperEx {
 public:
  void* DeleteInstance(std::uint32_t flags) override;  // 0
  bool IsInitialized() override;                       // 1
  void SetDeferredParameters(bool enable) override;    // 2
  void ApplyDeferredParameters() override;             // 3
  bool Initialize(std::uint32_t sampleRate, std::uint32_t channelCount, std::uint32_t streamInfo,
                  bool restoreDefaults) override;  // 4
  bool SetParameterData(std::uint32_t id, const std::uint8_t* data,
                        std::uint32_t size) override;                              // 5
  bool SetParameter(std::uint32_t id, std::int32_t value) override;                // 6
  bool GetParameterData(std::uint32_t id, void* data, std::size_t size) override;  // 7
  bool GetParameter(std::uint32_t id, std::int32_t* value) override;               // 8
  bool Process(float* input, std::uint32_t frameCount, float* output) override;    // 9

  void ReservedHook1() override;  // 11
  void ReservedHook2() override;  // 12
  bool DoSetParameterData(std::uint32_t id, const std::uint8_t* data,
                          std::uint32_t size) override;                              // 14
  bool DoGetParameterData(std::uint32_t id, void* data, std::size_t size) override;  // 16

  // The real virtual destructor, after slot 18 (see tech_wrapper_interface.h).
  virtual ~ZVKTechWrapper();

  ZVKTechWrapper(const ZVKTechWrapper&) = delete;
  ZVKTechWrapper& operator=(const ZVKTechWrapper&) = delete;

 protected:
  // Builds the lock, then the queue (the member order below): throws
  // CAtlException when the lock cannot be initialised and std::bad_alloc
  // when the queue's sentinel cannot be allocated, with whatever was
  // already built released again.
  ZVKTechWrapper();

  // Atomic because IsInitialized reads them without the lock while
  // Initialize may be writing them on another thread.
  std::atomic<std::uint32_t> channelCount{0};
  std::atomic<std::uint32_t> streamInfo{0};
  InstanceLock lock;
  bool deferredMode = false;
  DeferredQueue pendingQueue{zvk::platform::GetProcessHeapHandle()};
};
