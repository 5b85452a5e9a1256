/* The real-time counter: an LD_PRELOAD library that stands in front of the
 * C library's heap, lock, wait and system-call functions and counts, per
 * thread and only while a thread has armed it, how often each is called
 * (rt_counter.h). Everything it forwards to is looked up once at load, so
 * that counting itself calls nothing; its per-thread state is initial-exec
 * TLS, which needs no allocation. Calls the C library makes inside itself
 * (stdio's own writes, malloc's own mmap) are not seen: the functions that
 * start them are. */
#define _GNU_SOURCE
#include "rt_counter.h"

#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

/* Puts a name in the library's dynamic symbol table even when the build hides symbols by default.
   A hidden wrapper would never be picked ahead of the C library's function, and dlsym could not
   find zvk_rt_arm or zvk_rt_read. */
#define EXPORT __attribute__((visibility("default")))

/* One thread's state. Thread-local storage starts as zeros, so a new thread begins disarmed with
   empty counts, even when an armed thread created it. */
struct thread_counts {
  int armed;
  struct zvk_rt_counts counts;
};
/* malloc below reads this variable, so an access that had to allocate its storage would come
   straight back into malloc. Initial-exec storage is reserved at program start, which suits a
   preloaded library; the address table makes it several kilobytes for each thread. */
static __thread struct thread_counts self __attribute__((tls_model("initial-exec")));

/* The one place that checks armed for most wrappers. The name is kept as a pointer and not copied,
   so it has to be a string literal: the caller of zvk_rt_read still uses it after the counts are
   copied out. */
static void count(long* which, const char* name) {
  if (!self.armed) return;
  ++*which;
  /* Only the first counted call since arming sets this. A malloc followed by a write leaves heap
     1, syscalls 1 and first "malloc". */
  if (self.counts.first == NULL) self.counts.first = name;
}
#define HEAP(name) count(&self.counts.heap, name)
#define SYSCALL(name) count(&self.counts.syscalls, name)

/* Clears the counts before it arms, so arming a thread that is already armed starts again from
   zero. */
EXPORT void zvk_rt_arm(void) {
  static const struct zvk_rt_counts zero;
  self.counts = zero;
  self.armed = 1;
}

/* Records a mutex address once, by a linear search of those already kept. Locking A, B and A again
   leaves distinctLocks at 2. It does not look at armed, so callers must have checked it. */
static void note_lock(const void* address) {
  struct zvk_rt_counts* c = &self.counts;
  /* distinctLocks can pass the size of the table, so the search is capped at the slots really
     filled. Once the table is full, an address that is not in it counts again each time: with 1024
     kept, locking one further mutex twice gives 1026. */
  long kept = c->distinctLocks < ZVK_RT_KEPT_LOCKS ? c->distinctLocks : ZVK_RT_KEPT_LOCKS;
  for (long i = 0; i < kept; ++i) {
    if (c->lockAddresses[i] == address) return;
  }
  /* Slots fill in order, so kept is also the index of the next free one. */
  if (kept < ZVK_RT_KEPT_LOCKS) c->lockAddresses[kept] = address;
  ++c->distinctLocks;
}

/* Must run on the thread that was armed, since another thread would read its own counts. The
   counts stay in place until the next arming, so a second read returns the same numbers. */
EXPORT void zvk_rt_read(struct zvk_rt_counts* counts) {
  self.armed = 0;
  *counts = self.counts;
}

/* --- heap: glibc's own entry points, which need no lookup ------------- */
extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void __libc_free(void*);
extern void* __libc_memalign(size_t, size_t);

/* The program loader and other libraries can allocate before look_up_everything has run, and dlsym
   may allocate too. A looked-up pointer would still be null then, so the heap wrappers call
   glibc's entry points directly. */
EXPORT void* malloc(size_t size) {
  HEAP("malloc");
  return __libc_malloc(size);
}
EXPORT void* calloc(size_t n, size_t size) {
  HEAP("calloc");
  return __libc_calloc(n, size);
}
/* Counts as one heap call whether the block grows, moves or is newly made from a null pointer. */
EXPORT void* realloc(void* p, size_t size) {
  HEAP("realloc");
  return __libc_realloc(p, size);
}
EXPORT void free(void* p) {
  /* Freeing null does no heap work, so it is forwarded but not counted. */
  if (p != NULL) HEAP("free");
  __libc_free(p);
}
EXPORT void* memalign(size_t alignment, size_t size) {
  HEAP("memalign");
  return __libc_memalign(alignment, size);
}
EXPORT void* aligned_alloc(size_t alignment, size_t size) {
  HEAP("aligned_alloc");
  return __libc_memalign(alignment, size);
}
/* Errors come back as the return value, and out is written only on success. With 8-byte pointers
   an alignment of 4 fails the first test; 24 passes it, but 24 & 23 is 16, so it fails the second;
   16 & 15 is 0 and passes. A rejected call has already been counted. */
EXPORT int posix_memalign(void** out, size_t alignment, size_t size) {
  HEAP("posix_memalign");
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (p == NULL) return ENOMEM;
  *out = p;
  return 0;
}

/* --- the rest, looked up once ----------------------------------------- */
#define REAL(ret, name, ...) static ret (*real_##name)(__VA_ARGS__)
/* These pointers are null until look_up_everything fills them, and the wrappers call them without
   a check. A function declared here therefore needs its own lookup there. */
REAL(int, pthread_mutex_lock, pthread_mutex_t*);
REAL(int, pthread_mutex_trylock, pthread_mutex_t*);
REAL(int, pthread_mutex_timedlock, pthread_mutex_t*, const struct timespec*);
REAL(int, pthread_rwlock_rdlock, pthread_rwlock_t*);
REAL(int, pthread_rwlock_tryrdlock, pthread_rwlock_t*);
REAL(int, pthread_rwlock_wrlock, pthread_rwlock_t*);
REAL(int, pthread_rwlock_trywrlock, pthread_rwlock_t*);
REAL(int, pthread_cond_wait, pthread_cond_t*, pthread_mutex_t*);
REAL(int, pthread_cond_timedwait, pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
REAL(int, pthread_cond_clockwait, pthread_cond_t*, pthread_mutex_t*, clockid_t,
     const struct timespec*);
REAL(int, sem_wait, sem_t*);
REAL(int, sem_timedwait, sem_t*, const struct timespec*);
REAL(ssize_t, read, int, void*, size_t);
REAL(ssize_t, write, int, const void*, size_t);
REAL(ssize_t, readv, int, const struct iovec*, int);
REAL(ssize_t, writev, int, const struct iovec*, int);
REAL(ssize_t, pread, int, void*, size_t, off_t);
REAL(ssize_t, pwrite, int, const void*, size_t, off_t);
REAL(int, close, int);
REAL(int, ioctl, int, unsigned long, void*);
REAL(int, poll, struct pollfd*, nfds_t, int);
REAL(int, ppoll, struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
REAL(int, select, int, fd_set*, fd_set*, fd_set*, struct timeval*);
REAL(int, epoll_wait, int, struct epoll_event*, int, int);
REAL(int, nanosleep, const struct timespec*, struct timespec*);
REAL(int, clock_nanosleep, clockid_t, int, const struct timespec*, struct timespec*);
REAL(int, usleep, useconds_t);
REAL(unsigned, sleep, unsigned);
REAL(int, sched_yield, void);
REAL(void*, mmap, void*, size_t, int, int, int, off_t);
REAL(int, munmap, void*, size_t);
REAL(int, mprotect, void*, size_t, int);
REAL(int, madvise, void*, size_t, int);
/* The call number and six arguments, the most a Linux system call takes. */
REAL(long, syscall, long, long, long, long, long, long, long);
REAL(int, open, const char*, int, mode_t);
REAL(int, openat, int, const char*, int, mode_t);
REAL(FILE*, fopen, const char*, const char*);
REAL(size_t, fwrite, const void*, size_t, size_t, FILE*);
REAL(int, fputs, const char*, FILE*);
REAL(int, fputc, int, FILE*);
REAL(int, puts, const char*);
REAL(int, fflush, FILE*);
/* Also serves fprintf and printf, whose variable arguments can only be passed on as a va_list. */
REAL(int, vfprintf, FILE*, const char*, va_list);
REAL(int, pthread_create, pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

/* RTLD_NEXT searches the libraries after this one. An ordinary lookup would find the wrapper
   itself, which would then call itself without end. */
#define LOOK_UP(name) real_##name = (__typeof__(real_##name))dlsym(RTLD_NEXT, #name)

/* Runs before main, and the pointers are not written again, so threads read them without a lock.
   The loading thread is not armed yet, so what dlsym calls is not counted. */
__attribute__((constructor)) static void look_up_everything(void) {
  LOOK_UP(pthread_mutex_lock);
  LOOK_UP(pthread_mutex_trylock);
  LOOK_UP(pthread_mutex_timedlock);
  LOOK_UP(pthread_rwlock_rdlock);
  LOOK_UP(pthread_rwlock_tryrdlock);
  LOOK_UP(pthread_rwlock_wrlock);
  LOOK_UP(pthread_rwlock_trywrlock);
  /* The versions programs link against today, not the compatibility ones. */
  real_pthread_cond_wait =
      (__typeof__(real_pthread_cond_wait))dlvsym(RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2");
  /* A lookup without a version may return the old condition functions, which use pthread_cond_t
     differently. The signal and broadcast calls are not wrapped, so they would then work on the
     same object by other rules. */
  real_pthread_cond_timedwait = (__typeof__(real_pthread_cond_timedwait))dlvsym(
      RTLD_NEXT, "pthread_cond_timedwait", "GLIBC_2.3.2");
  LOOK_UP(pthread_cond_clockwait);
  LOOK_UP(sem_wait);
  LOOK_UP(sem_timedwait);
  LOOK_UP(read);
  LOOK_UP(write);
  LOOK_UP(readv);
  LOOK_UP(writev);
  LOOK_UP(pread);
  LOOK_UP(pwrite);
  LOOK_UP(close);
  LOOK_UP(ioctl);
  LOOK_UP(poll);
  LOOK_UP(ppoll);
  LOOK_UP(select);
  LOOK_UP(epoll_wait);
  LOOK_UP(nanosleep);
  LOOK_UP(clock_nanosleep);
  LOOK_UP(usleep);
  LOOK_UP(sleep);
  LOOK_UP(sched_yield);
  LOOK_UP(mmap);
  LOOK_UP(munmap);
  LOOK_UP(mprotect);
  LOOK_UP(madvise);
  LOOK_UP(syscall);
  LOOK_UP(open);
  LOOK_UP(openat);
  LOOK_UP(fopen);
  LOOK_UP(fwrite);
  LOOK_UP(fputs);
  LOOK_UP(fputc);
  LOOK_UP(puts);
  LOOK_UP(fflush);
  LOOK_UP(vfprintf);
  LOOK_UP(pthread_create);
}

/* --- locks and waits -------------------------------------------------- */
EXPORT int pthread_mutex_lock(pthread_mutex_t* m) {
  if (!self.armed) return real_pthread_mutex_lock(m);
  /* Raised directly and not through count, so an ordinary lock never becomes the first call
     reported. Locking a mutex once while free and once while another thread holds it gives locks
     2, distinctLocks 1 and lockWaits 1. */
  ++self.counts.locks;
  note_lock(m);
  /* Trying first is how a wait is told from a free lock: success means the mutex is already held
     on return, with no wait counted. The real function is called directly, so the try is not
     counted. */
  if (real_pthread_mutex_trylock(m) == 0) return 0;
  count(&self.counts.lockWaits, "pthread_mutex_lock");
  return real_pthread_mutex_lock(m);
}
EXPORT int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t) {
  if (!self.armed) return real_pthread_mutex_timedlock(m, t);
  ++self.counts.locks;
  note_lock(m);
  /* A free mutex is taken here without looking at the deadline. Otherwise a wait is counted, even
     if it ends in a timeout. */
  if (real_pthread_mutex_trylock(m) == 0) return 0;
  count(&self.counts.lockWaits, "pthread_mutex_timedlock");
  return real_pthread_mutex_timedlock(m, t);
}
EXPORT int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
  /* A disarmed thread skips the try and falls through to the real call, where count does nothing.
     Read-write locks appear only in lockWaits, not in locks or the address list. */
  if (self.armed && real_pthread_rwlock_tryrdlock(l) == 0) return 0;
  count(&self.counts.lockWaits, "pthread_rwlock_rdlock");
  return real_pthread_rwlock_rdlock(l);
}
EXPORT int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
  if (self.armed && real_pthread_rwlock_trywrlock(l) == 0) return 0;
  count(&self.counts.lockWaits, "pthread_rwlock_wrlock");
  return real_pthread_rwlock_wrlock(l);
}
EXPORT int sem_wait(sem_t* s) {
  /* There is no try first, unlike the mutexes: each call on an armed thread counts, even if the
     semaphore can be taken at once. */
  count(&self.counts.lockWaits, "sem_wait");
  return real_sem_wait(s);
}
EXPORT int sem_timedwait(sem_t* s, const struct timespec* t) {
  count(&self.counts.lockWaits, "sem_timedwait");
  return real_sem_timedwait(s, t);
}
/* Unversioned: they stand for whichever version a program asks for. */
EXPORT int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
  count(&self.counts.condWaits, "pthread_cond_wait");
  return real_pthread_cond_wait(c, m);
}
EXPORT int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t) {
  count(&self.counts.condWaits, "pthread_cond_timedwait");
  return real_pthread_cond_timedwait(c, m, t);
}

EXPORT int pthread_cond_clockwait(pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock,
                                  const struct timespec* t) {
  count(&self.counts.condWaits, "pthread_cond_clockwait");
  return real_pthread_cond_clockwait(c, m, clock, t);
}

/* --- system calls ----------------------------------------------------- */
EXPORT ssize_t read(int fd, void* b, size_t n) {
  /* Counting comes before the real call here and in the wrappers below, so failed calls count too.
     Nothing runs after the real call, so its errno reaches the caller unchanged. */
  SYSCALL("read");
  return real_read(fd, b, n);
}
EXPORT ssize_t write(int fd, const void* b, size_t n) {
  SYSCALL("write");
  return real_write(fd, b, n);
}
EXPORT ssize_t readv(int fd, const struct iovec* v, int n) {
  SYSCALL("readv");
  return real_readv(fd, v, n);
}
EXPORT ssize_t writev(int fd, const struct iovec* v, int n) {
  SYSCALL("writev");
  return real_writev(fd, v, n);
}
EXPORT ssize_t pread(int fd, void* b, size_t n, off_t at) {
  SYSCALL("pread");
  return real_pread(fd, b, n, at);
}
EXPORT ssize_t pwrite(int fd, const void* b, size_t n, off_t at) {
  SYSCALL("pwrite");
  return real_pwrite(fd, b, n, at);
}
EXPORT int close(int fd) {
  SYSCALL("close");
  return real_close(fd);
}
EXPORT int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  /* Carried as a void* whatever the request takes it to be. */
  void* argument = va_arg(args, void*);
  va_end(args);
  SYSCALL("ioctl");
  return real_ioctl(fd, request, argument);
}
EXPORT int poll(struct pollfd* f, nfds_t n, int timeout) {
  SYSCALL("poll");
  return real_poll(f, n, timeout);
}
EXPORT int ppoll(struct pollfd* f, nfds_t n, const struct timespec* t, const sigset_t* s) {
  SYSCALL("ppoll");
  return real_ppoll(f, n, t, s);
}
EXPORT int select(int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t) {
  SYSCALL("select");
  return real_select(n, r, w, e, t);
}
EXPORT int epoll_wait(int fd, struct epoll_event* e, int n, int timeout) {
  SYSCALL("epoll_wait");
  return real_epoll_wait(fd, e, n, timeout);
}
EXPORT int nanosleep(const struct timespec* t, struct timespec* rest) {
  SYSCALL("nanosleep");
  return real_nanosleep(t, rest);
}
EXPORT int clock_nanosleep(clockid_t c, int flags, const struct timespec* t,
                           struct timespec* rest) {
  SYSCALL("clock_nanosleep");
  return real_clock_nanosleep(c, flags, t, rest);
}
EXPORT int usleep(useconds_t us) {
  SYSCALL("usleep");
  return real_usleep(us);
}
EXPORT unsigned sleep(unsigned s) {
  SYSCALL("sleep");
  return real_sleep(s);
}
EXPORT int sched_yield(void) {
  SYSCALL("sched_yield");
  return real_sched_yield();
}
EXPORT void* mmap(void* at, size_t n, int prot, int flags, int fd, off_t offset) {
  SYSCALL("mmap");
  return real_mmap(at, n, prot, flags, fd, offset);
}
/* Shares the real mmap, which relies on off_t being 64 bits wide, as on 64-bit Linux. Only the
   recorded name differs. */
EXPORT void* mmap64(void* at, size_t n, int prot, int flags, int fd, off_t offset) {
  SYSCALL("mmap64");
  return real_mmap(at, n, prot, flags, fd, offset);
}
EXPORT int munmap(void* at, size_t n) {
  SYSCALL("munmap");
  return real_munmap(at, n);
}
EXPORT int mprotect(void* at, size_t n, int prot) {
  SYSCALL("mprotect");
  return real_mprotect(at, n, prot);
}
EXPORT int madvise(void* at, size_t n, int advice) {
  SYSCALL("madvise");
  return real_madvise(at, n, advice);
}
/* futex and every other call made by number. */
EXPORT long syscall(long number, ...) {
  va_list args;
  va_start(args, number);
  long a[6];
  /* The number does not say how many arguments follow, so six are always passed on; the kernel
     ignores those a call does not use. */
  for (int i = 0; i < 6; ++i) a[i] = va_arg(args, long);
  va_end(args);
  SYSCALL("syscall");
  return real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
EXPORT int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  /* The mode matters only when the flags can create a file; otherwise the C library ignores it. It
     is read as int because smaller types are promoted in variable arguments. */
  mode_t mode = (mode_t)va_arg(args, int);
  va_end(args);
  SYSCALL("open");
  return real_open(path, flags, mode);
}
EXPORT int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = (mode_t)va_arg(args, int);
  va_end(args);
  SYSCALL("openat");
  return real_openat(dir, path, flags, mode);
}
EXPORT int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = (mode_t)va_arg(args, int);
  va_end(args);
  SYSCALL("open64");
  return real_open(path, flags, mode);
}
EXPORT FILE* fopen(const char* path, const char* mode) {
  /* Counted before forwarding, so first names fopen even if opening the stream allocates through
     the malloc above. */
  SYSCALL("fopen");
  return real_fopen(path, mode);
}
/* stdio writes count as system calls: a stream may flush on any of them. */
EXPORT size_t fwrite(const void* b, size_t size, size_t n, FILE* f) {
  SYSCALL("fwrite");
  return real_fwrite(b, size, n, f);
}
EXPORT int fputs(const char* s, FILE* f) {
  SYSCALL("fputs");
  return real_fputs(s, f);
}
EXPORT int fputc(int c, FILE* f) {
  SYSCALL("fputc");
  return real_fputc(c, f);
}
/* Compilers often turn a printf of a plain line into puts, so the name reported may not be the one
   in the source. */
EXPORT int puts(const char* s) {
  SYSCALL("puts");
  return real_puts(s);
}
EXPORT int fflush(FILE* f) {
  SYSCALL("fflush");
  return real_fflush(f);
}
EXPORT int vfprintf(FILE* f, const char* format, va_list args) {
  SYSCALL("vfprintf");
  return real_vfprintf(f, format, args);
}
EXPORT int fprintf(FILE* f, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SYSCALL("fprintf");
  /* Calls the real vfprintf and not the wrapper above, which would count the same call twice. */
  int result = real_vfprintf(f, format, args);
  va_end(args);
  return result;
}
EXPORT int printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SYSCALL("printf");
  int result = real_vfprintf(stdout, format, args);
  va_end(args);
  return result;
}
EXPORT int pthread_create(pthread_t* t, const pthread_attr_t* a, void* (*f)(void*), void* arg) {
  /* Charged to the creating thread. The new thread counts nothing until it arms itself. */
  SYSCALL("pthread_create");
  return real_pthread_create(t, a, f, arg);
}
