/* What the real-time counter (rt_counter.c, loaded with LD_PRELOAD) counts
 * on one thread between zvk_rt_arm and zvk_rt_read: heap calls, lock and
 * condition waits, and system calls made through the C library's
 * functions. A program finds these with dlsym(RTLD_DEFAULT, ...): without
 * the preload they are missing, and a test must fail rather than pass. */
#ifndef ZVK_TESTS_REALTIME_RT_COUNTER_H
#define ZVK_TESTS_REALTIME_RT_COUNTER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Room for the mutexes of a thread that draws with X and OpenGL, which lock
 * dozens of their own. */
#define ZVK_RT_KEPT_LOCKS 1024

struct zvk_rt_counts {
  long heap;         /* malloc, free and their kin */
  long lockWaits;    /* a mutex, rwlock or semaphore found taken, then waited for */
  long locks;        /* every mutex lock, waited for or not */
  long condWaits;    /* condition-variable waits */
  long syscalls;     /* read, write, futex, sleep, poll, mmap, stdio and the like */
  const char* first; /* the function of the first count but locks, or 0 */
  /* How many distinct mutexes were locked, and the first ZVK_RT_KEPT_LOCKS
   * of their addresses: two threads' lists tell whether they share a lock.
   * Past that many the count only says there were more. */
  long distinctLocks;
  const void* lockAddresses[ZVK_RT_KEPT_LOCKS];
};

/* Counting starts on the calling thread, from zero. */
typedef void (*zvk_rt_arm_fn)(void);
/* The calling thread's counts so far; counting stops. */
typedef void (*zvk_rt_read_fn)(struct zvk_rt_counts*);

#ifdef __cplusplus
}
#endif

#endif
