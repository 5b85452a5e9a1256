// The module as a foreign host sees it: the shared library is loaded at run
// time, the two exports are resolved by name and every operation is called
// by its position in the instance's table, never through the C++ classes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>

// The host knows the interface only by name; its table is declared below.
class IZVKTechWrapper;

namespace {

using CreateExport = IZVKTechWrapper* (*)();
using DestroyExport = void (*)(IZVKTechWrapper*);

// The slot table as a host declares it: each operation takes the instance
// as its first argument.
struct Slots {
  void* (*deleteInstance)(void*, std::uint32_t);                                         // 0
  bool (*isInitialized)(void*);                                                          // 1
  void (*setDeferredParameters)(void*, bool);                                            // 2
  void (*applyDeferredParameters)(void*);                                                // 3
  bool (*initialize)(void*, std::uint32_t, std::uint32_t, std::uint32_t, bool);          // 4
  bool (*setParameterData)(void*, std::uint32_t, const std::uint8_t*, std::uint32_t);    // 5
  bool (*setParameter)(void*, std::uint32_t, std::int32_t);                              // 6
  bool (*getParameterData)(void*, std::uint32_t, void*, std::size_t);                    // 7
  bool (*getParameter)(void*, std::uint32_t, std::int32_t*);                             // 8
  bool (*process)(void*, float*, std::uint32_t, float*);                                 // 9
  const std::uint8_t* (*getTechId)(void*);                                               // 10
  void (*reservedHook1)(void*);                                                          // 11
  void (*reservedHook2)(void*);                                                          // 12
  bool (*doInitialize)(void*, std::uint32_t, std::uint32_t, std::uint32_t, bool);        // 13
  bool (*doSetParameterData)(void*, std::uint32_t, const std::uint8_t*, std::uint32_t);  // 14
  bool (*doSetParameter)(void*, std::uint32_t, std::int32_t);                            // 15
  bool (*doGetParameterData)(void*, std::uint32_t, void*, std::size_t);                  // 16
  bool (*doGetParameter)(void*, std::uint32_t, std::int32_t*);                           // 17
  bool (*doProcess)(void*, float*, std::uint32_t, float*);                               // 18
};
static_assert(sizeof(Slots) == 19 * sizeof(void*));

// The table is the first thing in the object.
const Slots& SlotsOf(const void* instance) { return **static_cast<const Slots* const*>(instance); }

// An id no technology of this module accepts, so that every hook refuses it
// whatever state the instance is in.
constexpr std::uint32_t kUnknownId = 0x7FFF;

constexpr std::array<std::uint8_t, 16> kTechId = {0x79, 0x20, 0x3C, 0xEB, 0x07, 0xC8, 0xF6, 0x42,
                                                  0xA0, 0xD0, 0xC3, 0x86, 0x97, 0xCF, 0xCB, 0xCF};

class HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = dlopen(ZVK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    create_ = reinterpret_cast<CreateExport>(dlsym(module_, "ZVKCreateTechInstance"));
    destroy_ = reinterpret_cast<DestroyExport>(dlsym(module_, "ZVKDestroyTechInstance"));
  }
  static void TearDownTestSuite() {
    if (module_ != nullptr) dlclose(module_);
    module_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(create_, nullptr);
    ASSERT_NE(destroy_, nullptr);
  }

  IZVKTechWrapper* NewInstance() const {
    IZVKTechWrapper* instance = create_();
    EXPECT_NE(instance, nullptr);
    return instance;
  }

  static void* module_;
  static CreateExport create_;
  static DestroyExport destroy_;
};

void* HostTest::module_ = nullptr;
CreateExport HostTest::create_ = nullptr;
DestroyExport HostTest::destroy_ = nullptr;

TEST_F(HostTest, TechIdIsTheGuidAtOneAddress) {
  IZVKTechWrapper* first = NewInstance();
  IZVKTechWrapper* second = NewInstance();
  const std::uint8_t* id = SlotsOf(first).getTechId(first);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(
      (std::array<std::uint8_t, 16>{id[0], id[1], id[2], id[3], id[4], id[5], id[6], id[7], id[8],
                                    id[9], id[10], id[11], id[12], id[13], id[14], id[15]}),
      kTechId);
  EXPECT_EQ(SlotsOf(first).getTechId(first), id);
  EXPECT_EQ(SlotsOf(second).getTechId(second), id);
  destroy_(first);
  destroy_(second);
}

// Each slot answers as the operation at that position must on a fresh
// instance; the base operations and their hooks are told apart by deferred
// mode, in which only the base accepts an unknown id.
TEST_F(HostTest, EverySlotAnswersByPosition) {
  IZVKTechWrapper* instance = NewInstance();
  const Slots& slots = SlotsOf(instance);
  const std::uint8_t block[3] = {1, 2, 3};
  std::uint8_t readBack[4] = {9, 9, 9, 9};
  std::int32_t value = 0;
  float samples[8] = {};
  float output[8] = {};

  EXPECT_FALSE(slots.isInitialized(instance));
  slots.reservedHook1(instance);
  slots.reservedHook2(instance);

  // Immediate mode: sets go to the hooks, which refuse the unknown id.
  EXPECT_FALSE(slots.setParameter(instance, kUnknownId, 1));
  EXPECT_FALSE(slots.setParameterData(instance, kUnknownId, block, 3));
  EXPECT_FALSE(slots.getParameter(instance, kUnknownId, &value));
  // The technology takes no byte blocks: every id is refused, nothing read.
  for (std::uint32_t id = 0; id <= 16; ++id) {
    EXPECT_FALSE(slots.setParameterData(instance, id, block, 3)) << id;
    EXPECT_FALSE(slots.getParameterData(instance, id, readBack, sizeof readBack)) << id;
  }
  EXPECT_EQ(readBack[0], 9);

  // Deferred mode: the base queues and accepts; the hooks still refuse.
  slots.setDeferredParameters(instance, true);
  EXPECT_TRUE(slots.setParameter(instance, kUnknownId, 1));
  EXPECT_TRUE(slots.setParameterData(instance, kUnknownId, block, 3));
  EXPECT_FALSE(slots.doSetParameter(instance, kUnknownId, 1));
  EXPECT_FALSE(slots.doSetParameterData(instance, kUnknownId, block, 3));
  // A queued set is not seen before it is applied.
  std::int32_t before = -1;
  std::int32_t whileQueued = -2;
  const bool readBefore = slots.getParameter(instance, 8, &before);
  EXPECT_TRUE(slots.setParameter(instance, 8, 50));
  EXPECT_EQ(slots.getParameter(instance, 8, &whileQueued), readBefore);
  if (readBefore) {
    EXPECT_EQ(whileQueued, before);
  }
  slots.applyDeferredParameters(instance);
  EXPECT_TRUE(slots.setParameter(instance, kUnknownId, 2)) << "apply left deferred mode";
  slots.setDeferredParameters(instance, false);
  EXPECT_FALSE(slots.setParameter(instance, kUnknownId, 3));

  EXPECT_FALSE(slots.doGetParameter(instance, kUnknownId, &value));
  EXPECT_FALSE(slots.doGetParameterData(instance, 0, readBack, sizeof readBack));
  EXPECT_EQ(readBack[0], 9);

  // Nothing is initialised yet, so neither Process nor its hook runs.
  EXPECT_FALSE(slots.process(instance, samples, 8, output));
  EXPECT_FALSE(slots.doProcess(instance, samples, 8, output));
  EXPECT_FALSE(slots.isInitialized(instance));

  // A stream without stream info is refused by the hook; the base then
  // records nothing.
  EXPECT_FALSE(slots.doInitialize(instance, 48000, 2, 0, true));
  EXPECT_FALSE(slots.initialize(instance, 48000, 2, 0, true));
  EXPECT_FALSE(slots.isInitialized(instance));
  EXPECT_FALSE(slots.initialize(instance, 48000, 3, 1, true));
  EXPECT_FALSE(slots.isInitialized(instance));
  // Whatever the technology answers to a good stream, the base records it.
  const bool accepted = slots.initialize(instance, 48000, 2, 1, true);
  EXPECT_EQ(slots.isInitialized(instance), accepted);
  EXPECT_FALSE(slots.initialize(instance, 48000, 2, 0, true));
  EXPECT_FALSE(slots.isInitialized(instance)) << "a failed Initialize keeps the old stream";

  // Slot 0 with bit 0 set destroys and releases, returning the address.
  EXPECT_EQ(slots.deleteInstance(instance, 1), instance);
}

TEST_F(HostTest, DestroyingNullDoesNothing) {
  destroy_(nullptr);
  IZVKTechWrapper* instance = NewInstance();
  EXPECT_FALSE(SlotsOf(instance).isInitialized(instance));
  destroy_(instance);
}

TEST_F(HostTest, InstancesAreIndependent) {
  IZVKTechWrapper* first = NewInstance();
  IZVKTechWrapper* second = NewInstance();
  ASSERT_NE(first, second);
  SlotsOf(first).setDeferredParameters(first, true);
  EXPECT_TRUE(SlotsOf(first).setParameter(first, kUnknownId, 1));
  EXPECT_FALSE(SlotsOf(second).setParameter(second, kUnknownId, 1));
  destroy_(first);
  // The survivor keeps its own state and lock.
  SlotsOf(second).setDeferredParameters(second, true);
  EXPECT_TRUE(SlotsOf(second).setParameter(second, kUnknownId, 1));
  SlotsOf(second).applyDeferredParameters(second);
  destroy_(second);
}

// A null out-pointer is refused by every slot that writes through one, the
// public operations and their hooks alike, on an instance whose every
// readable id would otherwise answer; the instance works on afterwards.
TEST_F(HostTest, NullOutPointersAreRefused) {
  IZVKTechWrapper* instance = NewInstance();
  const Slots& slots = SlotsOf(instance);
  ASSERT_TRUE(slots.initialize(instance, 48000, 2, 1, true));
  for (std::uint32_t id = 0; id <= 16; ++id) {
    EXPECT_FALSE(slots.getParameter(instance, id, nullptr)) << id;
    EXPECT_FALSE(slots.doGetParameter(instance, id, nullptr)) << id;
    EXPECT_FALSE(slots.getParameterData(instance, id, nullptr, 4)) << id;
    EXPECT_FALSE(slots.doGetParameterData(instance, id, nullptr, 4)) << id;
  }
  float input[2 * 64] = {};
  EXPECT_FALSE(slots.process(instance, input, 64, nullptr));
  EXPECT_FALSE(slots.doProcess(instance, input, 64, nullptr));
  std::int32_t value = -1;
  EXPECT_TRUE(slots.getParameter(instance, 8, &value));
  EXPECT_EQ(value, 78);
  destroy_(instance);
}

// With the technology behind it: a configured stream through the same slots.
TEST_F(HostTest, AnInitialisedInstanceWorksThroughItsSlots) {
  IZVKTechWrapper* first = NewInstance();
  IZVKTechWrapper* second = NewInstance();
  const Slots& slots = SlotsOf(first);
  ASSERT_TRUE(slots.initialize(first, 48000, 2, 1, false));
  ASSERT_TRUE(SlotsOf(second).initialize(second, 48000, 2, 1, false));
  EXPECT_TRUE(slots.isInitialized(first));

  // Slot 8 reads the sensitivity default (78 percent), slot 7 reads nothing.
  std::int32_t value = -1;
  EXPECT_TRUE(slots.getParameter(first, 8, &value));
  EXPECT_EQ(value, 78);
  EXPECT_FALSE(slots.getParameterData(first, 8, &value, sizeof value));
  EXPECT_TRUE(slots.setParameter(first, 8, 50));
  EXPECT_TRUE(slots.getParameter(first, 8, &value));
  EXPECT_EQ(value, 50);
  EXPECT_TRUE(SlotsOf(second).getParameter(second, 8, &value));
  EXPECT_EQ(value, 78) << "a set on one instance reached another";

  // Linked stereo: the processed channel 1 goes to both output channels.
  constexpr std::uint32_t kFrames = 64;
  std::array<float, 2 * kFrames> input{};
  std::array<float, 2 * kFrames> output{};
  for (std::uint32_t k = 0; k < kFrames; ++k) input[2 * k + 1] = (k % 8 < 4) ? 0.25f : -0.25f;
  EXPECT_TRUE(slots.process(first, input.data(), kFrames, output.data()));
  float energy = 0.0f;
  for (std::uint32_t k = 0; k < kFrames; ++k) {
    EXPECT_EQ(output[2 * k], output[2 * k + 1]) << k;
    energy += output[2 * k] * output[2 * k];
  }
  EXPECT_GT(energy, 0.0f);

  destroy_(first);
  destroy_(second);
}

}  // namespace
