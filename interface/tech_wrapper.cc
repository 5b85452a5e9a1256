#include "interface/tech_wrapper.h"

#include "platform/arithmetic_environment.h"

using zvk::platform::ScopedArithmeticEnvironment;
using zvk::platform::ScopedLock;

// Every operation that may compute runs the engine's arithmetic environment
// and gives the host's back on every way out (see arithmetic_environment.h).

// Members do all the building (lock first, then the queue), so that a
// failure unwinds exactly what was built before it.
ZVKTechWrapper::ZVKTechWrapper() = default;

// Members go in reverse: the queue is emptied and its sentinel released,
// then the lock is deleted. Nothing still queued is applied.
ZVKTechWrapper::~ZVKTechWrapper() = default;

void* ZVKTechWrapper::DeleteInstance(std::uint32_t flags) {
  void* const address = this;
  if ((flags & 1u) != 0) {
    delete this;
  } else {
    this->~ZVKTechWrapper();
  }
  return address;
}

bool ZVKTechWrapper::IsInitialized() {
  // Unsigned 32-bit product: it wraps like the recorded values do.
  return channelCount.load() * streamInfo.load() != 0u;
}

void ZVKTechWrapper::SetDeferredParameters(bool enable) {
  ScopedLock guard(lock);
  deferredMode = enable;
  pendingQueue.Clear();
}

void ZVKTechWrapper::ApplyDeferredParameters() {
  ScopedLock guard(lock);
  ScopedArithmeticEnvironment arithmetic;
  pendingQueue.ApplyTo(*this);
  pendingQueue.Clear();
}

bool ZVKTechWrapper::Initialize(std::uint32_t sampleRate, std::uint32_t channelCount,
                                std::uint32_t streamInfo, bool restoreDefaults) {
  ScopedLock guard(lock);
  ScopedArithmeticEnvironment arithmetic;
  this->channelCount = 0;
  this->streamInfo = 0;
  const bool accepted = DoInitialize(sampleRate, channelCount, streamInfo, restoreDefaults);
  if (accepted) {
    this->channelCount = channelCount;
    this->streamInfo = streamInfo;
  }
  return accepted;
}

bool ZVKTechWrapper::SetParameterData(std::uint32_t id, const std::uint8_t* data,
                                      std::uint32_t size) {
  ScopedLock guard(lock);
  ScopedArithmeticEnvironment arithmetic;
  if (!deferredMode) return DoSetParameterData(id, data, size);
  pendingQueue.QueueBytes(id, data, size);
  return true;
}

bool ZVKTechWrapper::SetParameter(std::uint32_t id, std::int32_t value) {
  ScopedLock guard(lock);
  ScopedArithmeticEnvironment arithmetic;
  if (!deferredMode) return DoSetParameter(id, value);
  pendingQueue.QueueInteger(id, value);
  return true;
}

// A null out-pointer has nowhere to take a value: refused before the hook,
// with nothing written, whatever the technology would answer.
bool ZVKTechWrapper::GetParameterData(std::uint32_t id, void* data, std::size_t size) {
  if (data == nullptr) return false;
  ScopedLock guard(lock);
  ScopedArithmeticEnvironment arithmetic;
  return DoGetParameterData(id, data, size);
}

bool ZVKTechWrapper::GetParameter(std::uint32_t id, std::int32_t* value) {
  if (value == nullptr) return false;
  ScopedLock guard(lock);
  ScopedArithmeticEnvironment arithmetic;
  return DoGetParameter(id, value);
}

bool ZVKTechWrapper::Process(float* input, std::uint32_t frameCount, float* output) {
  ScopedLock guard(lock);
  ScopedArithmeticEnvironment arithmetic;
  return DoProcess(input, frameCount, output);
}

void ZVKTechWrapper::ReservedHook1() {}
void ZVKTechWrapper::ReservedHook2() {}

bool ZVKTechWrapper::DoSetParameterData(std::uint32_t, const std::uint8_t*, std::uint32_t) {
  return false;
}

bool ZVKTechWrapper::DoGetParameterData(std::uint32_t, void*, std::size_t) { return false; }
