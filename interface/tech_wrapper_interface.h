// The host-facing interface. A host calls these operations by their position
// in the virtual table, so the declaration order below is fixed:
//
//   slot  0  DeleteInstance (the destructor slot: flags bit 0 frees memory)
//   slots 1-10   IZVKTechWrapper public operations
//   slots 11-18  IZVKTechWrapperEx reserved and implementation hooks
//
// The destructor takes exactly one slot, as in the 64-bit Windows layout.
// GCC and Clang give an ordinary virtual destructor two slots, so slot 0 is
// a deleting destructor that takes a flags word, the interface destructors
// are protected and non-virtual, and the real virtual destructor is declared
// by ZVKTechWrapper after slot 18.
#pragma once

#include <cstddef>
#include <cstdint>

class IZVKTechWrapper {
 public:
  // Slot 0: destroys the instance; bit 0 of flags also releases its memory.
  // Returns the object's address, as the Windows deleting destructor does.
  virtual void* DeleteInstance(std::uint32_t flags) = 0;
  virtual bool IsInitialized() = 0;                     // 1
  virtual void SetDeferredParameters(bool enable) = 0;  // 2
  virtual void ApplyDeferredParameters() = 0;           // 3
  virtual bool Initialize(std::uint32_t sampleRate, std::uint32_t channelCount,
                          std::uint32_t streamInfo, bool restoreDefaults) = 0;  // 4
  virtual bool SetParameterData(std::uint32_t id, const std::uint8_t* data,
                                std::uint32_t size) = 0;                              // 5
  virtual bool SetParameter(std::uint32_t id, std::int32_t value) = 0;                // 6
  virtual bool GetParameterData(std::uint32_t id, void* data, std::size_t size) = 0;  // 7
  virtual bool GetParameter(std::uint32_t id, std::int32_t* value) = 0;               // 8
  virtual bool Process(float* input, std::uint32_t frameCount, float* output) = 0;    // 9
  virtual const std::uint8_t* GetTechId() = 0;                                        // 10

 protected:
  IZVKTechWrapper() = default;
  ~IZVKTechWrapper() = default;
};

class IZVKTechWrapperEx : public IZVKTechWrapper {
 public:
  virtual void ReservedHook1() = 0;  // 11
  virtual void ReservedHook2() = 0;  // 12
  virtual bool DoInitialize(std::uint32_t sampleRate, std::uint32_t channelCount,
                            std::uint32_t streamInfo, bool restoreDefaults) = 0;  // 13
  virtual bool DoSetParameterData(std::uint32_t id, const std::uint8_t* data,
                                  std::uint32_t size) = 0;                              // 14
  virtual bool DoSetParameter(std::uint32_t id, std::int32_t value) = 0;                // 15
  virtual bool DoGetParameterData(std::uint32_t id, void* data, std::size_t size) = 0;  // 16
  virtual bool DoGetParameter(std::uint32_t id, std::int32_t* value) = 0;               // 17
  virtual bool DoProcess(float* input, std::uint32_t frameCount, float* output) = 0;    // 18

 protected:
  IZVKTechWrapperEx() = default;
  ~IZVKTechWrapperEx() = default;
};

inline constexpr int kTechWrapperSlotCount = 19;
