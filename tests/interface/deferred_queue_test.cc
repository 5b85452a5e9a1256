// Deferred mode: queueing, replacement by id, application order, discarding.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "platform/process_heap.h"
#include "tests/interface/recording_wrapper.h"

namespace {

using zvk::platform::LiveHeapBlocksForTesting;
using zvk::platform::SetHeapFailureAfterForTesting;

enum class Op { Deferred, Immediate, Set, SetData, SetNullData, Get, Apply };

struct Step {
  Op op;
  std::uint32_t id = 0;
  std::int32_t value = 0;
  std::vector<std::uint8_t> bytes = {};
};

struct QueueCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> transcript;  // hook calls and the results of Set and Get
};

// Runs the steps against the wrapper and writes each public result into the
// same transcript as the hook calls, so that order is checked too.
void RunSteps(RecordingWrapper& wrapper, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    switch (step.op) {
      case Op::Deferred:
        wrapper.SetDeferredParameters(true);
        break;
      case Op::Immediate:
        wrapper.SetDeferredParameters(false);
        break;
      case Op::Apply:
        wrapper.ApplyDeferredParameters();
        break;
      case Op::Set:
        wrapper.Note("Set -> " + std::to_string(wrapper.SetParameter(step.id, step.value)));
        break;
      case Op::SetData:
        wrapper.Note("SetData -> " + std::to_string(wrapper.SetParameterData(
                                         step.id, step.bytes.data(),
                                         static_cast<std::uint32_t>(step.bytes.size()))));
        break;
      case Op::SetNullData:
        wrapper.Note("SetData -> " + std::to_string(wrapper.SetParameterData(step.id, nullptr, 4)));
        break;
      case Op::Get: {
        std::int32_t value = -1;
        const bool found = wrapper.GetParameter(step.id, &value);
        wrapper.Note("Get -> " + std::to_string(found) + " " + std::to_string(value));
        break;
      }
    }
  }
}

void PrintTo(const QueueCase& c, std::ostream* out) { *out << c.name; }

const QueueCase kQueueCases[] = {
    {"ImmediateSetsGoStraightToTheHook",
     {{Op::Set, 7, 1}, {Op::Set, 99, 1}, {Op::SetData, 7, 0, {1, 2}}, {Op::Apply}},
     {"DoSetParameter 7 1", "Set -> 1", "DoSetParameter 99 1", "Set -> 0",
      "DoSetParameterData 7 [1 2]", "SetData -> 0"}},
    {"UnknownIdIsQueuedAsAcceptedAndRejectedOnApply",
     {{Op::Deferred}, {Op::Set, 99, 1}, {Op::Apply}, {Op::Get, 99}},
     {"Set -> 1", "DoSetParameter 99 1", "Get -> 0 -1"}},
    {"LaterSetOfAnIdReplacesItAndMovesToTheBack",
     {{Op::Deferred}, {Op::Set, 7, 1}, {Op::Set, 2, 5}, {Op::Set, 7, 0}, {Op::Apply}},
     {"Set -> 1", "Set -> 1", "Set -> 1", "DoSetParameter 2 5", "DoSetParameter 7 0"}},
    {"ReplacementIgnoresTheKind",
     {{Op::Deferred},
      {Op::SetData, 7, 0, {1, 2}},
      {Op::Set, 7, 3},
      {Op::SetData, 8, 0, {4}},
      {Op::Set, 9, 9},
      {Op::SetData, 9, 0, {5, 6, 7}},
      {Op::Apply}},
     {"SetData -> 1", "Set -> 1", "SetData -> 1", "Set -> 1", "SetData -> 1", "DoSetParameter 7 3",
      "DoSetParameterData 8 [4]", "DoSetParameterData 9 [5 6 7]"}},
    {"NullOrEmptyBlocksAreQueuedEmpty",
     {{Op::Deferred}, {Op::SetNullData, 4}, {Op::SetData, 5, 0, {}}, {Op::Apply}},
     {"SetData -> 1", "SetData -> 1", "DoSetParameterData 4 [] null",
      "DoSetParameterData 5 [] null"}},
    {"SwitchingOnAgainDiscardsTheFirstPeriod",
     {{Op::Deferred}, {Op::Set, 1, 1}, {Op::Deferred}, {Op::Set, 2, 2}, {Op::Apply}},
     {"Set -> 1", "Set -> 1", "DoSetParameter 2 2"}},
    {"SwitchingOffDiscardsWithoutApplying",
     {{Op::Deferred},
      {Op::Set, 1, 1},
      {Op::SetData, 2, 0, {3}},
      {Op::Immediate},
      {Op::Apply},
      {Op::Set, 3, 3}},
     {"Set -> 1", "SetData -> 1", "DoSetParameter 3 3", "Set -> 1"}},
    {"GetReportsTheCurrentValueUntilApplied",
     {{Op::Set, 3, 10}, {Op::Deferred}, {Op::Set, 3, 20}, {Op::Get, 3}, {Op::Apply}, {Op::Get, 3}},
     {"DoSetParameter 3 10", "Set -> 1", "Set -> 1", "Get -> 1 10", "DoSetParameter 3 20",
      "Get -> 1 20"}},
    {"ApplyEmptiesTheQueueAndStaysDeferred",
     {{Op::Deferred}, {Op::Set, 1, 1}, {Op::Apply}, {Op::Apply}, {Op::Set, 2, 2}, {Op::Get, 2}},
     {"Set -> 1", "DoSetParameter 1 1", "Set -> 1", "Get -> 1 0"}},
    {"ApplyInImmediateModeDoesNothing",
     {{Op::Apply}, {Op::Deferred}, {Op::Immediate}, {Op::Apply}},
     {}},
};

class DeferredQueueTest : public ::testing::TestWithParam<QueueCase> {
 protected:
  void SetUp() override { heapBlocksBefore_ = LiveHeapBlocksForTesting(); }
  void TearDown() override {
    SetHeapFailureAfterForTesting(-1);
    EXPECT_EQ(LiveHeapBlocksForTesting(), heapBlocksBefore_) << "process heap leak";
  }

 private:
  long heapBlocksBefore_ = 0;
};

TEST_P(DeferredQueueTest, TranscriptMatches) {
  // Left with sets still queued: the destructor must discard them unapplied.
  RecordingWrapper::Transcript transcript;
  {
    RecordingWrapper wrapper(&transcript);
    RunSteps(wrapper, GetParam().steps);
    const std::uint8_t byte = 1;
    wrapper.SetDeferredParameters(true);
    wrapper.SetParameter(1, 1);
    wrapper.SetParameterData(2, &byte, 1);
  }
  std::vector<std::string> expected = GetParam().transcript;
  expected.push_back("destroyed");
  EXPECT_EQ(transcript, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeferredQueueTest, ::testing::ValuesIn(kQueueCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeferredQueueTest, QueuedBlockIsAnOwnCopy) {
  RecordingWrapper wrapper;
  std::vector<std::uint8_t> block = {10, 20, 30};
  wrapper.SetDeferredParameters(true);
  ASSERT_TRUE(wrapper.SetParameterData(6, block.data(), 3));
  block.assign(3, 0);
  block.clear();
  block.shrink_to_fit();
  wrapper.ApplyDeferredParameters();
  EXPECT_EQ(wrapper.transcript(),
            (RecordingWrapper::Transcript{"DoSetParameterData 6 [10 20 30]"}));
}

// Queueing a block takes three heap allocations (the record's block, the
// node, the node's copy of the block); whichever fails, the set is lost,
// the earlier set of that id is already gone, the rest stays queued and
// nothing leaks.
TEST_F(DeferredQueueTest, HeapFailureWhileQueueingLosesOnlyThatSet) {
  for (long allowed : {0L, 1L, 2L}) {
    SCOPED_TRACE(allowed);
    RecordingWrapper wrapper;
    wrapper.SetDeferredParameters(true);
    const std::uint8_t byte = 1;
    ASSERT_TRUE(wrapper.SetParameter(5, 50));
    ASSERT_TRUE(wrapper.SetParameterData(6, &byte, 1));
    ASSERT_TRUE(wrapper.SetParameter(7, 70));
    SetHeapFailureAfterForTesting(allowed);
    const std::uint8_t block[2] = {8, 9};
    EXPECT_THROW(wrapper.SetParameterData(6, block, 2), std::bad_alloc);
    SetHeapFailureAfterForTesting(-1);
    EXPECT_EQ(wrapper.queuedForTesting(), 2u);
    wrapper.ApplyDeferredParameters();
    EXPECT_EQ(wrapper.transcript(),
              (RecordingWrapper::Transcript{"DoSetParameter 5 50", "DoSetParameter 7 70"}));
  }
}

}  // namespace

// Growing the id index is one more heap allocation; when it fails the new
// set is lost and every queued set stays, in order.
TEST_F(DeferredQueueTest, HeapFailureWhileGrowingTheIndexKeepsTheQueue) {
  RecordingWrapper wrapper;
  wrapper.SetDeferredParameters(true);
  RecordingWrapper::Transcript expected;
  for (std::uint32_t id = 0; id < 16; ++id) {
    ASSERT_TRUE(wrapper.SetParameter(id, static_cast<std::int32_t>(id) + 100));
    expected.push_back("DoSetParameter " + std::to_string(id) + " " + std::to_string(id + 100));
  }
  SetHeapFailureAfterForTesting(0);
  EXPECT_THROW(wrapper.SetParameter(16, 1), std::bad_alloc);
  SetHeapFailureAfterForTesting(-1);
  EXPECT_EQ(wrapper.queuedForTesting(), 16u);
  ASSERT_TRUE(wrapper.SetParameter(3, 7));  // the index still finds the records
  expected.erase(expected.begin() + 3);
  expected.push_back("DoSetParameter 3 7");
  wrapper.ApplyDeferredParameters();
  EXPECT_EQ(wrapper.transcript(), expected);
}

// Long random runs of sets against a plain model of the rules: at most one
// record per id, a later set replaces it and moves to the back, apply goes
// front to back, switching the mode discards. Ids come from a narrow range
// (many replacements) and from the whole 32-bit range (a long queue).
TEST_F(DeferredQueueTest, LongRunsFollowTheReplacementAndOrderRules) {
  struct Run {
    std::uint32_t idRange;  // 0: any 32-bit id
    std::uint32_t applyOneIn;
  };
  for (const Run run : {Run{40, 500}, Run{0, 20000}}) {
    SCOPED_TRACE(run.idRange);
    RecordingWrapper wrapper;
    wrapper.highestId = 0xFFFFFFFFu;
    wrapper.SetDeferredParameters(true);
    // The model: sets by the order of their arrival, and each id's arrival.
    std::map<std::uint64_t, std::pair<std::uint32_t, std::int32_t>> model;
    std::map<std::uint32_t, std::uint64_t> arrivalOf;
    std::uint64_t arrivals = 0;
    RecordingWrapper::Transcript expected;
    auto applyModel = [&] {
      for (const auto& [arrival, set] : model) {
        expected.push_back("DoSetParameter " + std::to_string(set.first) + " " +
                           std::to_string(set.second));
      }
      model.clear();
      arrivalOf.clear();
    };
    std::uint32_t random = 2463534242u;
    auto next = [&random] {
      random ^= random << 13;
      random ^= random >> 17;
      random ^= random << 5;
      return random;
    };
    for (int step = 0; step < 60000; ++step) {
      const std::uint32_t choice = next() % run.applyOneIn;
      if (choice == 0) {
        wrapper.ApplyDeferredParameters();
        applyModel();
      } else if (choice == 1) {
        wrapper.SetDeferredParameters(true);
        model.clear();
        arrivalOf.clear();
      } else {
        const std::uint32_t id = run.idRange == 0 ? next() : next() % run.idRange;
        const std::int32_t value = static_cast<std::int32_t>(next());
        ASSERT_TRUE(wrapper.SetParameter(id, value));
        if (auto earlier = arrivalOf.find(id); earlier != arrivalOf.end()) {
          model.erase(earlier->second);
        }
        arrivalOf[id] = arrivals;
        model[arrivals++] = {id, value};
      }
      ASSERT_EQ(wrapper.queuedForTesting(), model.size());
    }
    wrapper.ApplyDeferredParameters();
    applyModel();
    EXPECT_EQ(wrapper.transcript(), expected);
  }
}
