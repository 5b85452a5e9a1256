/* The live run's probe: preloaded into zvk-live itself after the real-time
 * counter (rt_counter.c), it counts what zvk-live's own stream callbacks do
 * on PipeWire's data thread. Every process callback given to
 * pw_stream_add_listener is wrapped, so that the counter is armed while
 * the callback runs and paused while it is inside one of PipeWire's stream
 * calls (dequeue, queue, trigger), whose eventfd writes are PipeWire's.
 * The main loop (pw_main_loop_run) is counted too, for the mutexes it
 * locks: it must share none with the callbacks. The counts, the callbacks'
 * split into the first $ZVK_RT_WARM_UP and the rest, and the quanta the
 * output was asked for, are written to $ZVK_RT_REPORT when the program
 * ends. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pipewire/main-loop.h>
#include <pipewire/stream.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>

#include "rt_counter.h"

#define EXPORT __attribute__((visibility("default")))

/* --- the sums ------------------------------------------------------------ */
struct sums {
  atomic_long heap, lockWaits, locks, condWaits, syscalls;
  _Atomic(const char*) first;
};
static struct sums warmUp, measured;
static long warmUpCallbacks;
static atomic_long callbacks, unwrapped;

#define KEPT_QUANTA 64
static _Atomic(unsigned long) quanta[KEPT_QUANTA];
static atomic_long distinctQuanta;

/* The mutexes the callbacks locked, and the main loop's. */
#define KEPT_LOCKS 64
static _Atomic(const void*) dataLocks[KEPT_LOCKS];
static atomic_long dataLockCount;
static atomic_int locksOverflowed;
static struct zvk_rt_counts mainLoop;
static int mainLoopRuns;

static zvk_rt_arm_fn arm;
static zvk_rt_read_fn read_counts;

/* Callbacks running on this thread, one inside another when a callback
 * triggers another stream's. */
static __thread int depth __attribute__((tls_model("initial-exec")));

/* Only the data thread adds. */
static void note_data_lock(const void* address) {
  long n = atomic_load(&dataLockCount);
  for (long i = 0; i < n; ++i) {
    if (atomic_load(&dataLocks[i]) == address) return;
  }
  if (n == KEPT_LOCKS) {
    atomic_store(&locksOverflowed, 1);
    return;
  }
  atomic_store(&dataLocks[n], address);
  atomic_store(&dataLockCount, n + 1);
}

/* What the counter holds for this thread goes into the sums; it stops. */
static void take_counts(void) {
  struct zvk_rt_counts c;
  read_counts(&c);
  struct sums* s = atomic_load(&callbacks) > warmUpCallbacks ? &measured : &warmUp;
  atomic_fetch_add(&s->heap, c.heap);
  atomic_fetch_add(&s->lockWaits, c.lockWaits);
  atomic_fetch_add(&s->locks, c.locks);
  atomic_fetch_add(&s->condWaits, c.condWaits);
  atomic_fetch_add(&s->syscalls, c.syscalls);
  const char* none = NULL;
  if (c.first != NULL) atomic_compare_exchange_strong(&s->first, &none, c.first);
  if (c.distinctLocks > ZVK_RT_KEPT_LOCKS) atomic_store(&locksOverflowed, 1);
  for (long i = 0; i < c.distinctLocks && i < ZVK_RT_KEPT_LOCKS; ++i) {
    note_data_lock(c.lockAddresses[i]);
  }
}

static void note_quantum(unsigned long frames) {
  if (frames == 0) return;
  long n = atomic_load(&distinctQuanta);
  for (long i = 0; i < n && i < KEPT_QUANTA; ++i) {
    if (atomic_load(&quanta[i]) == frames) return;
  }
  /* Only the data thread gets here. */
  if (n < KEPT_QUANTA) atomic_store(&quanta[n], frames);
  atomic_store(&distinctQuanta, n + 1);
}

/* --- the wrapped callbacks ------------------------------------------------ */
#define SLOTS 8
struct slot {
  struct pw_stream_events events;
  void (*process)(void*);
};
static struct slot slots[SLOTS];
static atomic_int slotsUsed;

static void run_wrapped(int s, void* data) {
  if (depth > 0) take_counts(); /* the outer callback's share so far */
  ++depth;
  atomic_fetch_add(&callbacks, 1);
  arm();
  slots[s].process(data);
  take_counts();
  if (--depth > 0) arm();
}

#define TRAMPOLINE(n) \
  static void process##n(void* data) { run_wrapped(n, data); }
TRAMPOLINE(0)
TRAMPOLINE(1)
TRAMPOLINE(2)
TRAMPOLINE(3)
TRAMPOLINE(4)
TRAMPOLINE(5)
TRAMPOLINE(6)
TRAMPOLINE(7)
static void (*const trampolines[SLOTS])(void*) = {process0, process1, process2, process3,
                                                  process4, process5, process6, process7};

/* --- PipeWire's functions, stood in front of ---------------------------- */
static void (*real_add_listener)(struct pw_stream*, struct spa_hook*,
                                 const struct pw_stream_events*, void*);
static struct pw_buffer* (*real_dequeue)(struct pw_stream*);
static int (*real_queue)(struct pw_stream*, struct pw_buffer*);
static int (*real_trigger)(struct pw_stream*);
static int (*real_main_loop_run)(struct pw_main_loop*);

__attribute__((constructor)) static void look_up(void) {
  real_add_listener = (__typeof__(real_add_listener))dlsym(RTLD_NEXT, "pw_stream_add_listener");
  real_dequeue = (__typeof__(real_dequeue))dlsym(RTLD_NEXT, "pw_stream_dequeue_buffer");
  real_queue = (__typeof__(real_queue))dlsym(RTLD_NEXT, "pw_stream_queue_buffer");
  real_trigger = (__typeof__(real_trigger))dlsym(RTLD_NEXT, "pw_stream_trigger_process");
  real_main_loop_run = (__typeof__(real_main_loop_run))dlsym(RTLD_NEXT, "pw_main_loop_run");
  arm = (zvk_rt_arm_fn)dlsym(RTLD_DEFAULT, "zvk_rt_arm");
  read_counts = (zvk_rt_read_fn)dlsym(RTLD_DEFAULT, "zvk_rt_read");
  const char* warm = getenv("ZVK_RT_WARM_UP");
  warmUpCallbacks = warm != NULL ? atol(warm) : 0;
  if (arm == NULL || read_counts == NULL) {
    fputs("live_probe: the real-time counter is not loaded before it\n", stderr);
    abort();
  }
}

EXPORT void pw_stream_add_listener(struct pw_stream* stream, struct spa_hook* listener,
                                   const struct pw_stream_events* events, void* data) {
  int s = events->process != NULL ? atomic_fetch_add(&slotsUsed, 1) : SLOTS;
  if (s >= SLOTS) {
    if (events->process != NULL) atomic_fetch_add(&unwrapped, 1);
    real_add_listener(stream, listener, events, data);
    return;
  }
  slots[s].events = *events;
  slots[s].process = events->process;
  slots[s].events.process = trampolines[s];
  real_add_listener(stream, listener, &slots[s].events, data);
}

EXPORT struct pw_buffer* pw_stream_dequeue_buffer(struct pw_stream* stream) {
  if (depth == 0) return real_dequeue(stream);
  take_counts();
  struct pw_buffer* b = real_dequeue(stream);
  if (b != NULL) note_quantum(b->requested);
  arm();
  return b;
}

EXPORT int pw_stream_queue_buffer(struct pw_stream* stream, struct pw_buffer* buffer) {
  if (depth == 0) return real_queue(stream, buffer);
  take_counts();
  int result = real_queue(stream, buffer);
  arm();
  return result;
}

EXPORT int pw_stream_trigger_process(struct pw_stream* stream) {
  if (depth == 0) return real_trigger(stream);
  take_counts();
  int result = real_trigger(stream);
  arm();
  return result;
}

/* The main loop's own run: what it locks while the streams run. */
EXPORT int pw_main_loop_run(struct pw_main_loop* loop) {
  arm();
  int result = real_main_loop_run(loop);
  read_counts(&mainLoop);
  ++mainLoopRuns;
  return result;
}

static long shared_locks(void) {
  long shared = 0;
  for (long i = 0; i < mainLoop.distinctLocks && i < ZVK_RT_KEPT_LOCKS; ++i) {
    for (long j = 0; j < atomic_load(&dataLockCount); ++j) {
      if (mainLoop.lockAddresses[i] == atomic_load(&dataLocks[j])) ++shared;
    }
  }
  return shared;
}

/* --- the report ----------------------------------------------------------- */
static void write_sums(FILE* f, const char* part, struct sums* s) {
  const char* first = atomic_load(&s->first);
  fprintf(f, "%s heap %ld\n%s lock-waits %ld\n%s locks %ld\n%s cond-waits %ld\n", part,
          atomic_load(&s->heap), part, atomic_load(&s->lockWaits), part, atomic_load(&s->locks),
          part, atomic_load(&s->condWaits));
  fprintf(f, "%s syscalls %ld\n%s first %s\n", part, atomic_load(&s->syscalls), part,
          first != NULL ? first : "-");
}

__attribute__((destructor)) static void report(void) {
  const char* path = getenv("ZVK_RT_REPORT");
  if (path == NULL) return;
  FILE* f = fopen(path, "w");
  if (f == NULL) return;
  fprintf(f, "callbacks %ld\nwrapped %d\nunwrapped %ld\n", atomic_load(&callbacks),
          atomic_load(&slotsUsed) < SLOTS ? atomic_load(&slotsUsed) : SLOTS,
          atomic_load(&unwrapped));
  write_sums(f, "warm-up", &warmUp);
  write_sums(f, "measured", &measured);
  fprintf(f, "callback distinct-locks %ld\nmain-loop runs %d\nmain-loop distinct-locks %ld\n",
          atomic_load(&dataLockCount), mainLoopRuns, mainLoop.distinctLocks);
  fprintf(f, "locks-overflowed %d\nshared-locks %ld\n",
          atomic_load(&locksOverflowed) || mainLoop.distinctLocks > ZVK_RT_KEPT_LOCKS,
          shared_locks());
  fputs("quanta", f);
  long n = atomic_load(&distinctQuanta);
  for (long i = 0; i < n && i < KEPT_QUANTA; ++i) fprintf(f, " %lu", atomic_load(&quanta[i]));
  fputs("\n", f);
  fclose(f);
}
