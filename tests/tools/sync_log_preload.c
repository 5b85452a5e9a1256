/* Loaded with LD_PRELOAD into a tool under test: logs every fsync,
 * fdatasync and rename the tool makes, in order, one line each, to the file
 * $ZVK_SYNC_LOG ("fsync PATH", "rename FROM TO"); with ZVK_SYNC_SKIP=1 the
 * syncs return at once without reaching the disk, for measuring what they
 * cost. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static pthread_mutex_t log_lock = PTHREAD_MUTEX_INITIALIZER;

static void log_line(const char* what, const char* first, const char* second) {
  const char* path = getenv("ZVK_SYNC_LOG");
  if (path == NULL) return;
  pthread_mutex_lock(&log_lock);
  FILE* log = fopen(path, "a");
  if (log != NULL) {
    fprintf(log, "%s %s%s%s\n", what, first, second ? " " : "", second ? second : "");
    fclose(log);
  }
  pthread_mutex_unlock(&log_lock);
}

static void log_fd(const char* what, int fd) {
  char link[64];
  char target[PATH_MAX + 1];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, target, PATH_MAX);
  target[length < 0 ? 0 : length] = '\0';
  log_line(what, target, NULL);
}

static int skipped(void) {
  const char* skip = getenv("ZVK_SYNC_SKIP");
  return skip != NULL && strcmp(skip, "1") == 0;
}

int fsync(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  log_fd("fsync", fd);
  return skipped() ? 0 : real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  log_fd("fsync", fd);
  return skipped() ? 0 : real(fd);
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (real == NULL) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  int result = real(from, to);
  if (result == 0) log_line("rename", from, to);
  return result;
}
