// The real-time counter (rt_counter.h) as the tests use it: found at run
// time in the preloaded library, and the checks on what it counted.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/realtime/rt_counter.h"

namespace zvk_rt {

struct Counter {
  zvk_rt_arm_fn arm = reinterpret_cast<zvk_rt_arm_fn>(dlsym(RTLD_DEFAULT, "zvk_rt_arm"));
  zvk_rt_read_fn read = reinterpret_cast<zvk_rt_read_fn>(dlsym(RTLD_DEFAULT, "zvk_rt_read"));
  bool loaded() const { return arm != nullptr && read != nullptr; }
};

inline const Counter& TheCounter() {
  static const Counter counter;
  return counter;
}

// No heap call, lock wait, condition wait or system call.
inline void ExpectQuiet(const zvk_rt_counts& c, const std::string& where) {
  const std::string first = c.first != nullptr ? c.first : "-";
  EXPECT_EQ(c.heap, 0) << where << ": heap calls, the first " << first;
  EXPECT_EQ(c.lockWaits, 0) << where << ": lock waits, the first " << first;
  EXPECT_EQ(c.condWaits, 0) << where << ": condition waits, the first " << first;
  EXPECT_EQ(c.syscalls, 0) << where << ": system calls, the first " << first;
}

// How many of the mutexes one thread locked the other locked too; both
// lists must be whole (ZVK_RT_KEPT_LOCKS or fewer) for the answer to hold.
inline int SharedLocks(const zvk_rt_counts& a, const zvk_rt_counts& b) {
  EXPECT_LE(a.distinctLocks, ZVK_RT_KEPT_LOCKS);
  EXPECT_LE(b.distinctLocks, ZVK_RT_KEPT_LOCKS);
  int shared = 0;
  for (long i = 0; i < a.distinctLocks && i < ZVK_RT_KEPT_LOCKS; ++i) {
    for (long j = 0; j < b.distinctLocks && j < ZVK_RT_KEPT_LOCKS; ++j) {
      if (a.lockAddresses[i] == b.lockAddresses[j]) ++shared;
    }
  }
  return shared;
}

}  // namespace zvk_rt
